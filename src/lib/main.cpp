#include "lib/run.hpp"

int main(int argc, char** argv) { quorvale::run(argc, argv); }
