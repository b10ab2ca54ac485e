// Measures the document loader and the watcher's idle cost; bench/load.sh
// drives it.
//   bench_load load RUNS FILE...      best and median wall time per file
//   bench_load watch SECONDS FILE...  CPU time of a process running only the watcher
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "lib/documents/loader.hpp"
#include "watch/watcher.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int bench_load(int runs, const std::vector<std::string>& files) {
    for (const auto& path : files) {
        std::vector<double> times;
        std::size_t bytes = 0;
        for (int i = 0; i < runs; ++i) {
            auto start = Clock::now();
            try {
                bytes = quorvale::load_document_file(path).content.size();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
                return 1;
            }
            // The clock is read after the full statement, so each time also covers destroying the
            // loaded document, of which only the text size is kept.
            times.push_back(milliseconds(Clock::now() - start));
        }
        std::sort(times.begin(), times.end());
        // The times are sorted, so the front is the best run and the middle index the median; an
        // even count takes the upper middle, so 4 runs print the third fastest.
        std::printf("%-28s best %8.2f ms  median %8.2f ms  (%zu bytes of text)\n", path.c_str(), times.front(),
                    times[times.size() / 2], bytes);
    }
    return 0;
}

// User plus system time of the whole process, all threads together, so work done on the watcher's
// own thread is counted although the caller is another one.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int bench_watch(int seconds, const std::vector<std::string>& files) {
    quorvale::FileWatcher watcher;
    std::size_t events = 0;
    // Sampled before the paths are set and the watcher started, so the figure includes the setup
    // cost and not just the idle time.
    double before = cpu_seconds();
    watcher.set_main_paths(files);
    watcher.ensure_started([&](const std::string&, const framework::Json&) { ++events; });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double used = cpu_seconds() - before;
    // For example, 0.05 s of CPU over 10 s prints as 50.00 ms and 0.5000%.
    std::printf("watcher, %zu files, %d s: CPU %.2f ms (%.4f%% of one core), %zu events\n", files.size(), seconds,
                used * 1000, used * 100 / seconds, events);
    // _Exit neither flushes stdio buffers nor runs destructors, so without this flush the result
    // could be lost when output goes to a pipe.
    std::fflush(stdout);
    std::_Exit(0);  // the watcher thread runs until the process ends
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "load")
        return bench_load(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
    if (argc >= 4 && std::string(argv[1]) == "watch")
        return bench_watch(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
    std::fprintf(stderr, "usage: bench_load load RUNS FILE... | bench_load watch SECONDS FILE...\n");
    return 2;
}
