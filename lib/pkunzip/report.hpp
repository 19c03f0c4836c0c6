// SPDX-License-Identifier: MIT
// What a run of pkunzip says and how it ends: progress and listings on standard output
// (buffered, written in large pieces), every problem as one line "NAME: reason" on standard
// error at once, both with DOS line ends; the exit status is the highest noted.
#pragma once

#include <string>
#include <string_view>

#include "zipcore/error.hpp"
#include "zipcore/stream.hpp"

namespace pkunzip {

enum Status : int {
    kOk = 0,
    kSkipped = 1,         // a member was skipped because the file exists (use -o)
    kDamagedMember = 2,   // CRC error, bad or truncated data, unusable name
    kDamagedArchive = 3,  // the archive is damaged or not a ZIP file
    kUnsupported = 4,     // an encrypted member, or a method not supported
    kNoZipfile = 9,       // the zipfile was not found or could not be read
    kBadCommandLine = 10,
    kNoMatch = 11,     // a file spec matched no member, or the archive holds no files
    kWriteError = 50,  // a file could not be written (disk full, no permission, a folder)
};

// The exit status an error gives.
Status status_for(zipcore::Errc e);

// Names from an archive are shown with control characters replaced by '?', so that no
// member name can send a control sequence to the screen.
std::string printable(std::string_view s);

class Report {
  public:
    // Standard output and standard error: the descriptors written to.
    explicit Report(int out_fd = 1, int err_fd = 2) : out_fd_(out_fd), err_fd_(err_fd) {}
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // One line on standard error: "NAME: reason", the name made printable.
    void say(std::string_view name, std::string_view reason);
    // Text for standard output.
    void out(std::string_view text);
    void note(Status status) {
        if (status > status_) status_ = status;
    }
    Status status() const { return status_; }
    // Writes what standard output still holds.
    void flush();
    // The errno of the first failed write to a stream that is not the process's own
    // standard output or error (those are noted for the program's end), or 0.
    int write_error() const { return write_error_; }

  private:
    void write(int fd, std::string_view bytes);

    int out_fd_;
    int err_fd_;
    int write_error_ = 0;
    std::string out_;
    Status status_ = kOk;
};

// Decoded bytes as standard output takes them: each block handed to the report's out().
class ReportSink final : public zipcore::Sink {
  public:
    explicit ReportSink(Report& report) : report_(report) {}
    void write(const std::uint8_t* data, std::size_t n) override {
        report_.out(std::string_view(reinterpret_cast<const char*>(data), n));
    }

  private:
    Report& report_;
};

}  // namespace pkunzip
