// SPDX-License-Identifier: MIT
// Every way an archive or a member can be damaged or refused, or fail to be written, each with
// its own name and message, so that the extractor can say in one line why a member was not
// extracted. As libzip's zip_error_t keeps zip_err beside sys_err, an Error keeps beside its
// code the errno of the system call that failed, when one did, and says it too.
#pragma once

#include <stdexcept>
#include <string>

namespace zipcore {

enum class Errc {
    // The container.
    not_a_zip,          // no end of central directory record anywhere in the tail
    truncated_record,   // a header runs past the end of the bytes it was read from
    bad_zip64,          // zip64 locator present but its record is missing or damaged
    bad_central_dir,    // central directory not where the end record says, nor after junk
    bad_local_header,   // no local header signature at the member's offset
    data_out_of_range,  // the member's data would run past the end of the archive
    // The member.
    encrypted,           // traditional, strong or AES encryption
    unsupported_method,  // a compression method this program does not decode
    bad_data,            // the compressed stream is not valid for its method
    unexpected_end,      // the compressed stream ended before the member was complete
    too_long,            // the stream decodes to more bytes than the declared size
    too_short,           // the stream ended with fewer bytes than the declared size
    crc_error,           // all bytes there, but their CRC-32 differs from the stored one
    too_much_memory,     // the member asks for a decoder window beyond our limit
    bad_name,            // no usable file name (empty, ".", "..", control characters)
    // The system calls (errno beside).
    open_failed,    // the archive could not be opened
    read_error,     // the archive could not be read (I/O error)
    create_failed,  // no file could be made to write the member into
    write_failed,   // writing the member's bytes failed (disk full, I/O error)
    place_failed,   // the finished file could not be given its name
};

// The one-line reason shown after the member's name ("FILE_ID.DIZ: CRC error").
const char* message(Errc e);

// message(code), followed by ": " and the system's text for sys_err when it is not 0
// ("read error: Input/output error").
std::string describe(Errc code, int sys_err);

class Error : public std::runtime_error {
  public:
    explicit Error(Errc code, int sys_err = 0)
        : std::runtime_error(describe(code, sys_err)), code_(code), sys_err_(sys_err) {}
    Errc code() const { return code_; }
    // The errno of the system call that failed, or 0 when none did.
    int sys_err() const { return sys_err_; }

  private:
    Errc code_;
    int sys_err_;
};

[[noreturn]] inline void fail(Errc e, int sys_err = 0) { throw Error(e, sys_err); }

}  // namespace zipcore
