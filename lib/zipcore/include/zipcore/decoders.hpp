// SPDX-License-Identifier: MIT
// Decoders for the ZIP compression methods. Each reads the compressed stream from an Input
// and writes the decoded bytes to a Sink; `size` is the declared uncompressed size, which
// the DOS-era methods need to know where they end (they have no end code). None of them
// checks the CRC or caps the output: CheckedSink does both for every method alike.
#pragma once

#include <cstdint>

#include "zipcore/stream.hpp"

namespace zipcore {

// Compression method numbers as stored in the headers.
enum Method : std::uint16_t {
    kStored = 0,
    kShrunk = 1,
    kReduced1 = 2,  // compression factors 1 to 4
    kReduced2 = 3,
    kReduced3 = 4,
    kReduced4 = 5,
    kImploded = 6,
    kDeflated = 8,
    kDeflate64 = 9,
    kBzip2 = 12,
    kLzma = 14,
    kZstd = 93,
    kXz = 95,
    kAes = 99,
};

// General purpose flag bits 1 and 2, which tell the methods that read them how they were
// written.
namespace gpflag {
inline constexpr std::uint16_t kImplodeLargeWindow = 0x0002;  // 8 KB instead of 4 KB
inline constexpr std::uint16_t kImplodeLiteralTree = 0x0004;  // three trees instead of two
inline constexpr std::uint16_t kLzmaEndMarker = 0x0002;       // an end marker follows the data
}  // namespace gpflag

// A method's decoder: the compressed stream in, the decoded bytes out; `size` is the declared
// uncompressed size, `flags` the member's general purpose flags.
using Decoder = void (*)(Input& in, Sink& out, std::uint64_t size, std::uint16_t flags);

// One row of the table of methods (as libzip's implementations[]): the number stored in the
// headers, the name a listing shows, the decoder (none for a method only named).
struct MethodInfo {
    std::uint16_t number;
    const char* name;
    Decoder decode;
};

// The row of a method number, or nothing for a method this program does not know.
const MethodInfo* find_method(std::uint16_t number);
// Human name of a method for listings ("Deflated", "Shrunk", ...); "Unknown" otherwise.
const char* method_name(std::uint16_t method);
bool method_supported(std::uint16_t method);

void copy_stored(Input& in, Sink& out);
void unshrink(Input& in, Sink& out, std::uint64_t size);
// factor 1..4 (methods 2..5).
void unreduce(Input& in, Sink& out, std::uint64_t size, int factor);
// large_window: gpflag::kImplodeLargeWindow; literal_tree: gpflag::kImplodeLiteralTree.
void explode(Input& in, Sink& out, std::uint64_t size, bool large_window, bool literal_tree);
// Deflate (deflate64 false) or Deflate64, our own inflater; zlib handles method 8 in use.
void inflate(Input& in, Sink& out, bool deflate64);
void inflate_zlib(Input& in, Sink& out);
void bunzip2(Input& in, Sink& out);
// The ZIP form of LZMA: version, properties size, properties, raw stream. eos_marker:
// gpflag::kLzmaEndMarker.
void unlzma(Input& in, Sink& out, std::uint64_t size, bool eos_marker);
void unxz(Input& in, Sink& out);
void unzstd(Input& in, Sink& out);

// The decoder for a method; throws unsupported_method for any other.
void decode(std::uint16_t method, std::uint16_t flags, Input& in, Sink& out, std::uint64_t size);

// Counts, caps and checksums what a decoder produces, passing it on. Throws too_long the
// moment the output passes the declared size; finish() checks length and CRC-32.
class CheckedSink : public Sink {
  public:
    CheckedSink(Sink& out, std::uint64_t size, std::uint32_t crc)
        : out_(out), size_(size), crc_(crc) {}
    void write(const std::uint8_t* data, std::size_t n) override;
    void finish() const;
    std::uint64_t written() const { return written_; }

  private:
    Sink& out_;
    std::uint64_t size_;
    std::uint32_t crc_;
    std::uint64_t written_ = 0;
    std::uint32_t running_ = 0;
};

class NullSink : public Sink {
  public:
    void write(const std::uint8_t*, std::size_t) override {}
};

}  // namespace zipcore
