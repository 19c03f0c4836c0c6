// SPDX-License-Identifier: MIT
// Runs the real command binary in a folder, in a session of its own (so it has no
// controlling terminal), with the given PATH and standard input; collects both outputs.
#pragma once

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/child_wait.hpp"

namespace cmdtest {

struct Result {
    std::string out;
    std::string err;
    int status = -1;
};

inline std::string slurp(int fd) {
    std::string s;
    ::lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

inline Result run(const std::filesystem::path& dir, std::vector<std::string> args,
                  const std::string& path_env = "/usr/bin:/bin", const std::string& input = "",
                  const std::vector<std::string>& extra_env = {}) {
    int in = ::memfd_create("in", 0);
    int out = ::memfd_create("out", 0);
    int err = ::memfd_create("err", 0);
    if (!input.empty() && ::write(in, input.data(), input.size()) < 0) std::abort();
    ::lseek(in, 0, SEEK_SET);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in, 0);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    posix_spawn_file_actions_adddup2(&fa, err, 2);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<std::string> env = {"PATH=" + path_env};
    if (const char* tz = std::getenv("TZ")) env.push_back(std::string("TZ=") + tz);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), COMMAND_BIN);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Result r;
    pid_t pid;
    if (posix_spawn(&pid, COMMAND_BIN, &fa, &attr, argv.data(), envp.data()) == 0) {
        // 124 when it had to be killed at the deadline.
        r.status = testsupport::exit_number(testsupport::wait_child(pid));
    }
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    r.out = slurp(out);
    r.err = slurp(err);
    ::close(in);
    ::close(out);
    ::close(err);
    return r;
}

// "command /C LINE"
inline Result line(const std::filesystem::path& dir, const std::string& l,
                   const std::string& path_env = "/usr/bin:/bin", const std::string& input = "",
                   const std::vector<std::string>& extra_env = {}) {
    return run(dir, {"/C", l}, path_env, input, extra_env);
}

}  // namespace cmdtest
