// Every way an archive or a member can be damaged or refused, each with its own name and
// message, so that the extractor can say in one line why a member was not extracted.
#pragma once

#include <exception>

namespace zipcore {

enum class Errc {
    // The container.
    not_a_zip,           // no end of central directory record anywhere in the tail
    truncated_record,    // a header runs past the end of the bytes it was read from
    bad_zip64,           // zip64 locator present but its record is missing or damaged
    bad_central_dir,     // central directory not where the end record says, nor after junk
    bad_local_header,    // no local header signature at the member's offset
    data_out_of_range,   // the member's data would run past the end of the archive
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
    read_error,          // the archive could not be read (I/O error)
};

// The one-line reason shown after the member's name ("FILE_ID.DIZ: CRC error").
const char* message(Errc e);

class Error : public std::exception {
public:
    explicit Error(Errc code) : code_(code) {}
    Errc code() const { return code_; }
    const char* what() const noexcept override { return message(code_); }

private:
    Errc code_;
};

[[noreturn]] inline void fail(Errc e) { throw Error(e); }

}  // namespace zipcore
