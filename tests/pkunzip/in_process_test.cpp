// SPDX-License-Identifier: MIT
// The extractor run inside another program (kelpot), through its library entry.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pkunzip/tool.hpp"

namespace {

namespace fs = std::filesystem;

// Stopped by a signal in the middle of a member while it runs inside a host that catches
// that signal itself, the extractor removes its temporary file and then leaves the signal to
// the host's own handler, which still runs.
TEST(InProcess, KilledInsideAHostLeavesNothingAndTheHostsHandlerRuns) {
    const fs::path dir = fs::temp_directory_path() / ("pkunzip-host-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string make = "python3 -c \"import zipfile, os; z = zipfile.ZipFile('" +
                             (dir / "X.ZIP").string() +
                             "', 'w'); z.writestr('BIG.DAT', os.urandom(1 << 20)); z.close()\"";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(1);
        struct sigaction host {};
        host.sa_handler = [](int) { ::_exit(7); };  // the host's way out
        sigemptyset(&host.sa_mask);
        ::sigaction(SIGXFSZ, &host, nullptr);
        rlimit lim{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        (void)pkunzip::run_tool({"pkunzip", "-e", "X"});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"X.ZIP"});
    fs::remove_all(dir);
}

}  // namespace
