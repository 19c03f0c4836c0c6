// SPDX-License-Identifier: MIT
// Placing a member: its bytes go into a hidden temporary file in the current folder, which
// takes the member's name only once it is complete and checked. The temporary file is
// removed on every way out: when its owner goes without placing it, and when a signal ends
// the process (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ) while a SignalCleanup
// lives.
#pragma once

#include <cstdint>
#include <string>

#include "dos/names.hpp"
#include "posix/fd.hpp"
#include "zipcore/stream.hpp"

namespace pkunzip {

// While it lives, each of those signals that is not ignored first removes the temporary file
// and then meets the disposition it had before: the default ends the process as usual, and
// the handler of a program that runs the extractor inside itself still runs. One at a time.
class SignalCleanup {
  public:
    SignalCleanup();
    ~SignalCleanup();
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;
};

// The existing host file DOS would take for this host name: the name itself, else the first
// in byte order of the names that differ from it only in case; the name itself when there is
// none.
std::string target_for(const std::string& host_name, dos::Search search = {});

// The temporary file; one at a time.
class TempFile : public zipcore::Sink {
  public:
    // Makes a new file (never an existing one, never through a link); throws
    // Error(create_failed, errno).
    TempFile();
    ~TempFile() override;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Throws Error(write_failed, ENOSPC) when the file system has not room for `size` bytes
    // (so a member too large is refused before a byte is written).
    void reserve(std::uint64_t size) const;
    // Throws Error(write_failed, errno).
    void write(const std::uint8_t* data, std::size_t n) override;
    // Gives the file the member's DOS date and time (stored as local time); a date DOS could
    // not have written is left alone.
    void stamp(std::uint16_t dos_date, std::uint16_t dos_time) const;
    // Closes the file; throws Error(write_failed, errno) when that reports a failed write.
    void close();
    // Gives the closed file its name: without overwrite never replacing anything there; with
    // overwrite in one rename, so that the old file (or a symbolic link itself, never its
    // target) stands until the new one does. 0, or errno: EEXIST when the name is taken.
    int place(const std::string& target, bool overwrite);

  private:
    posix::UniqueFd fd_;
};

}  // namespace pkunzip
