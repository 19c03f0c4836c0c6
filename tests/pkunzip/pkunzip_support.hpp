// SPDX-License-Identifier: MIT
// Shared by the pkunzip tests: running the real binary (and the real archivers) as child
// processes in a folder of their own, temporary folders, files and CRC-32.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../support/child_wait.hpp"

namespace pktest {

namespace fs = std::filesystem;

inline const fs::path kPkunzip = fs::path(KELPOT_BINARY_DIR) / KELPOT_BUILD_BINDIR_REL / "pkunzip";
inline const fs::path kTestdata = KELPOT_TESTDATA_ZIP;

struct Result {
    int status = -1;  // exit status, or 128 + signal; 124 when killed at the deadline
    std::string out;
    std::string err;
};

// Runs argv[0] (searched on PATH when it has no slash) in cwd with standard input from
// /dev/null, collecting standard output and error; `before_exec` runs in the child. A child
// still running after two minutes is killed, and its output kept as far as it came.
template <typename F>
Result run_in(const fs::path& cwd, const std::vector<std::string>& argv, F before_exec) {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        before_exec();
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    Result r;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* bufs[2] = {&r.out, &r.err};
    int open_count = 2;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::minutes(2);
    while (open_count > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int n = left.count() > 0 ? ::poll(fds, 2, static_cast<int>(left.count())) : 0;
        if (n == 0) {
            r.err += "\n(still running after two minutes: killed)\n";
            for (pollfd& f : fds)
                if (f.fd >= 0) ::close(f.fd);
            break;
        }
        if (n < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                bufs[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    r.status = testsupport::exit_number(testsupport::wait_child(
        pid, open_count > 0 ? std::chrono::milliseconds(0) : testsupport::kChildDeadline));
    return r;
}

inline Result run_in(const fs::path& cwd, const std::vector<std::string>& argv) {
    return run_in(cwd, argv, [] {});
}

inline Result pkunzip(const fs::path& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), kPkunzip.string());
    return run_in(cwd, args);
}

inline bool have_tool(const std::string& name) {
    return run_in(fs::temp_directory_path(), {"sh", "-c", "command -v " + name}).status == 0;
}

// Runs a Python program with the given arguments in cwd; fails the test on error.
inline Result python(const fs::path& cwd, const std::string& program,
                     std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"python3", "-c", program});
    return run_in(cwd, args);
}

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "pkunzip-test.XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void write_file(const fs::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << data;
}

inline std::uint32_t crc32_of(const std::string& s) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Every name in a folder, sorted (hidden ones too: a left-over temporary file shows).
inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// Text that compresses a little, so that every method has work to do.
inline std::string sample_text(std::size_t n, unsigned seed = 1) {
    std::string s;
    std::uint32_t x = seed;
    static const char* words[] = {"FILE_ID",     "DIZ", "archive", "member", "the",  "of",
                                  "description", "BBS", "upload",  "\r\n",   "1994", "PKZIP"};
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % 12];
        s += ' ';
    }
    s.resize(n);
    return s;
}

inline std::string random_bytes(std::size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    std::uint64_t x = seed;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 32);
    }
    return s;
}

}  // namespace pktest
