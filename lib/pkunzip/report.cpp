// SPDX-License-Identifier: MIT
#include "report.hpp"

#include <cerrno>

#include "posix/io.hpp"

namespace pkunzip {

Status status_for(zipcore::Errc e) {
    using zipcore::Errc;
    switch (e) {
        case Errc::encrypted:
        case Errc::unsupported_method:
        case Errc::too_much_memory:
            return kUnsupported;
        case Errc::not_a_zip:
        case Errc::bad_zip64:
        case Errc::bad_central_dir:
            return kDamagedArchive;
        case Errc::open_failed:
        case Errc::read_error:
            return kNoZipfile;
        case Errc::create_failed:
        case Errc::write_failed:
        case Errc::place_failed:
            return kWriteError;
        default:
            return kDamagedMember;
    }
}

std::string printable(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

void Report::say(std::string_view name, std::string_view reason) {
    std::string line = printable(name);
    line += ": ";
    line += reason;
    line += "\r\n";
    write(err_fd_, line);
}

void Report::write(int fd, std::string_view bytes) {
    const posix::Transfer t = posix::write_all(fd, bytes);
    if (fd == 1 || fd == 2)
        posix::note_standard_write(t);  // said at the end of the program
    else if (!t.ok() && t.error != EPIPE && write_error_ == 0)
        write_error_ = t.error;
}

void Report::out(std::string_view text) {
    out_ += text;
    if (out_.size() > (1 << 14)) flush();
}

void Report::flush() {
    write(out_fd_, out_);
    out_.clear();
}

}  // namespace pkunzip
