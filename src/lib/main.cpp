/*
 * Hands the command line and the shipped updater hooks to `run`.
 */
#include "lib/command_bodies.hpp"
#include "lib/run.hpp"

int main(int argc, char** argv) { quorvale::run(argc, argv, {std::nullopt, quorvale::shipped_updater_hooks()}); }
