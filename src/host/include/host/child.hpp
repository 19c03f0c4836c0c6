// SPDX-License-Identifier: MIT
// A child process on a pseudo-terminal: the console the command interpreter runs on.
//
// kelpot opens one pseudo-terminal for the whole run and keeps both ends open, so a child's
// exit never hangs the terminal up and keys left in its input queue survive to be taken back.
// The slave is raw (no echo, no line editing, no signal keys, no output processing: a child's
// bytes arrive on the master exactly as written) and 80 columns by 25 rows.
//
// Reading after an exit: the kernel hands over bytes still in flight inside the terminal
// before a non-blocking read reports EAGAIN. So once a child has ended (its pidfd polls
// readable), reading the master until EAGAIN collects everything it wrote, and
// drain_unread_input() returns every key written to the master before the call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "posix/fd.hpp"

namespace kelpot {

class Pty {
  public:
    // Opens the pair; throws std::system_error when the system has no pseudo-terminal left.
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // The master, non-blocking: read the child's output from it, write keys to it. A write
    // may take fewer bytes (or none, EAGAIN) while the child's input queue is full.
    int master_fd() const { return master_.get(); }
    // kelpot's own descriptor of the slave, non-blocking; children open the slave by path.
    int slave_fd() const { return slave_.get(); }
    const std::string& slave_path() const { return slave_path_; }

    // Sets the slave raw and 80x25 again (a child may have changed either).
    void reset_modes() const;

    // The bytes still waiting in the slave's input queue (keys a child never read), in the
    // order they were written; the queue is empty afterwards.
    std::string drain_unread_input() const;

    // Discards the slave's input queue.
    void flush_input() const;

  private:
    posix::UniqueFd master_;
    posix::UniqueFd slave_;
    std::string slave_path_;
};

struct Spawned {
    pid_t pid = -1;
    posix::UniqueFd
        pidfd;      // polls readable when the child ends; none when the kernel has no pidfds
    int error = 0;  // 0, or the errno why the child could not be started (ENOMEM, EAGAIN,
                    // ENOENT, EACCES, ENOEXEC...)
    bool ok() const { return error == 0; }
};

// A child's standard streams: descriptors of kelpot's (a redirection), -1 for the slave.
struct ChildStreams {
    int in = -1, out = -1, err = -1;
};

// What the child may use: the largest file it may write, 0 for no limit of kelpot's. A write
// past it fails and sends the child SIGXFSZ, which ends it unless it takes the signal; no core
// file is written then.
struct ChildLimits {
    std::uint64_t file_size = 0;
};

// Starts `path` with `argv` (argv[0] included) and the environment `envp` as the leader of a
// new session whose controlling terminal is the pty, in the folder `cwd` (null: kelpot's);
// its standard input, output and error are the slave, or the descriptors `streams` names. Signal
// dispositions and the signal mask start at their defaults (only the signals kelpot catches or
// ignores are reset: every other one is at its default already), and no descriptor but 0, 1 and 2
// is inherited. Started with vfork and exec, so kelpot's memory is not copied. The slave is reset
// to raw 80x25 first. The caller reaps the pid.
Spawned spawn_on_pty(const Pty& pty, const std::string& path, const std::vector<std::string>& argv,
                     char* const envp[], ChildStreams streams = {}, const char* cwd = nullptr,
                     ChildLimits limits = {});

// Waits for the child to end and collects it; returns its wait status, or -1 with errno.
int reap(pid_t pid);

}  // namespace kelpot
