// SPDX-License-Identifier: MIT
// Wall time of starting a command, from call to return. Prints figures; judges nothing.
//
//   bench_host run_command RUNS LINE      run_command(LINE) on a headless machine, with the
//                                         interpreter COMSPEC names or the bundled one
//   bench_host spawn RUNS PROGRAM ARGS..  PROGRAM started with posix_spawn and waited for,
//                                         standard output and error to /dev/null
//
// Both run in the current folder. Ten untimed runs come first, so caches are warm.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "frontend/frontend.hpp"
#include "host/command.hpp"
#include "machine/machine.hpp"
#include "run/run.hpp"
#include "screen/console.hpp"

extern char** environ;

namespace {

double now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

double cpu_ms() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

void report(const char* what, std::vector<double> t, double cpu_total) {
    std::sort(t.begin(), t.end());
    auto at = [&t](double q) {
        return t[static_cast<std::size_t>(q * static_cast<double>(t.size() - 1))];
    };
    std::printf(
        "%s: %zu runs, median %.3f ms (p10 %.3f, p90 %.3f, min %.3f, max %.3f); "
        "this process's CPU %.3f ms per run\n",
        what, t.size(), at(0.5), at(0.1), at(0.9), t.front(), t.back(),
        cpu_total / static_cast<double>(t.size()));
}

void measure(const char* what, int runs, const std::function<void()>& once) {
    for (int i = 0; i < 10; ++i) once();
    std::vector<double> t;
    t.reserve(static_cast<std::size_t>(runs));
    const double cpu0 = cpu_ms();
    for (int i = 0; i < runs; ++i) {
        const double start = now_ms();
        once();
        t.push_back(now_ms() - start);
    }
    report(what, std::move(t), cpu_ms() - cpu0);
}

int bench_run_command(int runs, const std::string& line) {
    kelpot::Run run;
    kelpot::Machine machine(frontend::make_headless_frontend(),
                            std::make_unique<pc::SteadyClock>());
    run.machine = &machine;
    kelpot::start_console();
    std::printf("interpreter: %s\n", kelpot::interpreter_path().c_str());
    try {
        measure(("run_command(\"" + line + "\")").c_str(), runs, [&] {
            kelpot::run_command(line);
            // Keep the cursor off row 25, so every run does the same work.
            kelpot::move_cursor(1, 1);
        });
    } catch (const kelpot::BasicError& e) {
        std::fprintf(stderr, "run_command raised %d\n", e.number);
        return 1;
    }
    return 0;
}

int bench_spawn(int runs, char** args) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::string what;
    for (char** a = args; *a; ++a) what += (a == args ? "" : " ") + std::string(*a);
    bool failed = false;
    measure(what.c_str(), runs, [&] {
        pid_t pid;
        int status = 0;
        if (posix_spawn(&pid, args[0], &fa, nullptr, args, environ) != 0 ||
            waitpid(pid, &status, 0) != pid)
            failed = true;
    });
    posix_spawn_file_actions_destroy(&fa);
    if (failed) std::fprintf(stderr, "%s could not be started\n", args[0]);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "run_command") == 0)
        return bench_run_command(std::atoi(argv[2]), argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "spawn") == 0)
        return bench_spawn(std::atoi(argv[2]), argv + 3);
    std::fprintf(stderr,
                 "usage: bench_host run_command RUNS LINE\n"
                 "       bench_host spawn RUNS PROGRAM [ARGS...]\n");
    return 2;
}
