// SPDX-License-Identifier: MIT
// ARJ archives, read by our own code (no Debian library reads ARJ): the headers of the main
// archive and of each member, every one checked by its CRC-32, and the decoders of ARJ's
// methods 0 (stored), 1 to 3 (LZ77 with static Huffman blocks, a 26 KB window) and 4 (LZ77
// with fixed-width codes). Errors are zipcore::Error, as for ZIP members.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zipcore/stream.hpp"

namespace arj {

// Header flags of a member.
enum Flag : std::uint8_t {
    kGarbled = 0x01,  // encrypted with a password
    kVolume = 0x04,   // continued in the next volume
};

// Compression methods of a member.
enum Method : std::uint8_t {
    kStored = 0,
    // 1 to 3: LZ77 with static Huffman blocks, all read by one decoder.
    kFastest = 4,  // LZ77 with fixed-width codes
};

enum FileType : std::uint8_t {
    kBinary = 0,
    kText = 1,
    kMainHeader = 2,
    kDirectory = 3,
    kVolumeLabel = 4,
};

struct Member {
    std::string name;  // code page 437 bytes as stored, folders included ('/' or '\')
    std::uint8_t flags = 0;
    std::uint8_t method = 0;
    std::uint8_t file_type = kBinary;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
    std::uint64_t data_offset = 0;  // of the compressed bytes in the file

    bool encrypted() const { return (flags & kGarbled) != 0; }
    bool is_file() const { return file_type == kBinary || file_type == kText; }
    // The part after the last '/' or '\'.
    std::string file_name() const;
};

class Archive {
  public:
    // Finds the main header (after any self-extractor stub in front) and reads it; throws
    // Error(not_a_zip) when there is none. fd stays the caller's.
    Archive(int fd, std::uint64_t file_size);

    // Calls f for every member header in order, until it returns false or the end header.
    // A damaged or truncated header throws (bad_local_header, truncated_record) after the
    // members before it were handed over.
    void for_each(const std::function<bool(const Member&)>& f) const;

    // Decodes a member's data into out through its size and CRC-32 checks.
    void extract(const Member& m, zipcore::Sink& out) const;

    int fd() const { return fd_; }

  private:
    int fd_;
    std::uint64_t size_;
    std::uint64_t first_member_ = 0;  // offset of the header after the main header
};

bool method_supported(std::uint8_t method);

// The decoders, on their own for the tests and fuzzers: `size` bytes are decoded (ARJ's
// streams have no end code).
void decode_huffman(zipcore::Input& in, zipcore::Sink& out, std::uint64_t size);  // methods 1-3
void decode_fast(zipcore::Input& in, zipcore::Sink& out, std::uint64_t size);     // method 4

}  // namespace arj
