// SPDX-License-Identifier: MIT
// The ZIP container: end of central directory (searched backwards, a wrong or truncated
// comment length tolerated), zip64 locator and record, the central directory, local headers.
// Offsets are corrected for bytes in front of the archive (self-extractor stubs whose
// offsets were never adjusted), as the classic extractors do. The archive is read with
// pread through small buffers; no whole archive or member is ever held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zipcore/error.hpp"

namespace zipcore {

// General purpose flag bits of a member that the container reads (bits 1 and 2 belong to
// the method: see decoders.hpp).
namespace gpflag {
inline constexpr std::uint16_t kEncrypted = 0x0001;
inline constexpr std::uint16_t kStrongEncryption = 0x0040;
inline constexpr std::uint16_t kUtf8Name = 0x0800;  // bit 11
}  // namespace gpflag

struct Entry {
    std::string name;  // code page 437 bytes, folders included as stored ('/' or '\')
    std::uint16_t version_made = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_offset = 0;  // as stored (before correction)
    std::uint32_t external_attr = 0;

    bool encrypted() const;
    bool is_dir() const;
    // The part after the last '/' or '\'.
    std::string file_name() const;
};

// Converts a UTF-8 name (general purpose flag bit 11) to code page 437, '_' for every
// character without a code page 437 form and for every malformed sequence.
std::string utf8_to_cp437(std::string_view utf8);

class Archive {
  public:
    // Takes over nothing: fd stays the caller's. Reads the end records; throws Error.
    Archive(int fd, std::uint64_t file_size);

    std::uint64_t entry_count() const { return entries_; }
    // Bytes found in front of the archive, by which offsets are corrected.
    std::int64_t junk_in_front() const { return adjust_; }

    // Calls f for every central directory entry in order; stops early when f returns false.
    // Throws Error when the directory is damaged; entries already passed stay valid.
    void for_each(const std::function<bool(const Entry&)>& f) const;

    // Where the member's compressed data starts, after checking its local header and that
    // the data lies inside the file.
    std::uint64_t data_offset(const Entry& e) const;

    int fd() const { return fd_; }

  private:
    void read_at(std::uint64_t off, std::uint8_t* buf, std::size_t n) const;
    bool signature_at(std::uint64_t off, std::uint32_t sig) const;
    // Looks for the end record in the last `want` bytes. first_try: false instead of an
    // error when none leads to a directory there.
    bool scan_tail(std::size_t want, bool first_try);
    bool try_end_record(const std::vector<std::uint8_t>& tail, std::size_t at,
                        std::uint64_t tail_start);

    int fd_;
    std::uint64_t size_;
    std::uint64_t entries_ = 0;
    std::uint64_t cd_offset_ = 0;  // where the directory really starts
    std::uint64_t cd_size_ = 0;
    std::int64_t adjust_ = 0;
};

}  // namespace zipcore
