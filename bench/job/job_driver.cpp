// SPDX-License-Identifier: MIT
// Runs one whole kelpot job in a folder, as a person at the keyboard would: answers Y, pages
// through the log and ends each timed wait with a key as soon as its text shows. Keys follow
// what the terminal shows, which kelpot presents at the display rate: nothing here relies on
// a screen being presented before a command runs. Prints one line of figures:
//   wall_s=<spawn to exit> kelpot_peak_kib=<kelpot's own peak RSS> tree_peak_kib=<largest
//   peak RSS of kelpot and every program it ran> job_cpu_s=<CPU time of kelpot and every
//   program it ran> kelpot_cpu_s=<kelpot's own CPU time up to the closing stage>
//   driver_cpu_s=<this driver's own CPU time, mostly the terminal emulator>
//   term_bytes=<bytes kelpot wrote to its 80x25 terminal, start to exit>
//   diz=<.DIZ files> err_lines=<KELPOT.ERR lines>
//
// Usage: bench_job_driver FOLDER [TIMEOUT_SECONDS]
// With BENCH_FLOOD_BYTES=N in the environment, N keys are pasted right after the answer.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "harness.hpp"
#include "kelpot_driver.hpp"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// VmHWM of a live process, in KiB; -1 when it cannot be read.
long peak_rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The CPU time a live process has had so far, in seconds (the scheduler's count, in
// nanoseconds); -1 when it cannot be read.
double cpu_seconds_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    if (!(in >> ns)) return -1;
    return static_cast<double>(ns) / 1e9;
}

int fail(const Terminal& t, const char* what) {
    std::cerr << "bench_job_driver: " << what << "\n" << t.dump();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: bench_job_driver FOLDER [TIMEOUT_SECONDS]\n";
        return 2;
    }
    const fs::path dir = fs::absolute(argv[1]);
    const auto timeout = seconds(argc == 3 ? std::stoi(argv[2]) : 1800);
    // Keys follow the screen closely: a page of MORE or a wait is answered 20 ms after the
    // screen settles, so the figure is the program's time, not the driver's patience.
    constexpr auto quiet = milliseconds(20);

    const auto start = Clock::now();
    const auto deadline = start + timeout;
    Terminal t(kelpot_options(dir));
    if (!wait_for_question(t, timeout)) return fail(t, "no question");
    t.send("y");
    // BENCH_FLOOD_BYTES: that many keys pasted at once as the extraction begins.
    if (const char* flood = std::getenv("BENCH_FLOOD_BYTES"))
        t.send(std::string(static_cast<std::size_t>(std::stoul(flood)), 'x'));
    if (!finish_report(t, deadline - Clock::now(), quiet)) return fail(t, "no report");
    if (!t.wait_for([&] { return closing_wait_started(t, dir); }, deadline - Clock::now(),
                    "the closing wait"))
        return fail(t, "no closing stage");
    const long own_peak = peak_rss_kib(t.pid());
    const double own_cpu = cpu_seconds_of(t.pid());
    const auto status = press_keys_until_end(t, deadline - Clock::now(), quiet);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // 1: the job completed and KELPOT.ERR lists the archives made without a description.
    const bool listed = fs::exists(dir / "KELPOT.ERR");
    if (status != exit_code(listed ? 1 : 0))
        return fail(t, listed ? "the job did not end with exit status 1"
                              : "the job did not end with exit status 0");

    rusage ru{}, self{};
    ::getrusage(RUSAGE_CHILDREN, &ru);
    ::getrusage(RUSAGE_SELF, &self);
    auto cpu = [](const rusage& r) {
        return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    int diz = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".DIZ") ++diz;
    int err_lines = 0;
    {
        std::ifstream log(dir / "KELPOT.ERR", std::ios::binary);
        std::string line;
        while (std::getline(log, line)) ++err_lines;
    }
    std::printf(
        "wall_s=%.3f kelpot_peak_kib=%ld tree_peak_kib=%ld job_cpu_s=%.3f kelpot_cpu_s=%.4f "
        "driver_cpu_s=%.3f diz=%d err_lines=%d term_bytes=%zu\n",
        wall, own_peak, ru.ru_maxrss, cpu(ru), own_cpu, cpu(self), diz, err_lines,
        t.output().size());
    return 0;
}
