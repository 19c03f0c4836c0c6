// SPDX-License-Identifier: MIT
// ARJ's decoders. Both read their bits most significant first. Methods 1 to 3 share one
// format: blocks of up to 65535 codes, each block headed by three canonical Huffman code
// length tables (the code-length code, the literal/length code, the distance code), lengths
// up to 16 bits. Method 4 codes lengths and distances with a unary width prefix and no
// Huffman codes at all. Neither has an end code: the member's size says where it ends.
#include <array>
#include <cstdint>
#include <vector>

#include "xtract/arj.hpp"

namespace arj {

namespace {

using zipcore::Errc;
using zipcore::fail;

// Most-significant-bit-first reader. Past the end it reads zero bits for look-ahead, but
// consuming a bit that is not there throws unexpected_end.
class Bits {
  public:
    explicit Bits(zipcore::Input& in) : in_(in) {}

    // Up to 24 bits without consuming them.
    std::uint32_t peek(unsigned n) {
        if (count_ < n) fill();
        return static_cast<std::uint32_t>(bits_ >> (count_ - n)) & ((1u << n) - 1);
    }
    void drop(unsigned n) {
        if (count_ < n) fill();
        if (n + pad_ > count_) fail(Errc::unexpected_end);
        count_ -= n;
        bits_ &= (std::uint64_t{1} << count_) - 1;
    }
    std::uint32_t bits(unsigned n) {
        const std::uint32_t v = peek(n);
        drop(n);
        return v;
    }

  private:
    void fill() {
        while (count_ <= 48) {
            if (pos_ == chunk_.size()) {
                if (!eof_) {
                    chunk_ = in_.next();
                    pos_ = 0;
                    eof_ = chunk_.empty();
                }
                if (eof_) {
                    if (pad_ >= 64) fail(Errc::unexpected_end);
                    bits_ <<= 8;
                    pad_ += 8;
                    count_ += 8;
                    continue;
                }
            }
            bits_ = (bits_ << 8) | chunk_[pos_++];
            count_ += 8;
        }
    }

    zipcore::Input& in_;
    std::span<const std::uint8_t> chunk_;
    std::size_t pos_ = 0;
    std::uint64_t bits_ = 0;  // the low count_ bits are unread, the oldest highest
    unsigned count_ = 0;
    unsigned pad_ = 0;  // of those, zero bits at the bottom that are not input
    bool eof_ = false;
};

constexpr unsigned kMaxBits = 16;

// A canonical Huffman code over 16-bit look-ahead: codes in order of length, within a length
// in order of symbol, as ARJ's encoder assigns them. A code of one symbol only (no lengths,
// the symbol given) takes no bits at all.
class Code {
  public:
    // Throws bad_data for lengths that do not make a complete code.
    void build(const std::uint8_t* lengths, unsigned n) {
        std::array<std::uint32_t, kMaxBits + 1> count{};
        for (unsigned i = 0; i < n; ++i) {
            if (lengths[i] > kMaxBits) fail(Errc::bad_data);
            ++count[lengths[i]];
        }
        std::uint32_t space = 0;
        for (unsigned len = 1; len <= kMaxBits; ++len) space += count[len] << (kMaxBits - len);
        if (space != (1u << kMaxBits)) fail(Errc::bad_data);
        table_.resize(1u << kMaxBits);
        std::uint32_t code = 0;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            for (unsigned sym = 0; sym < n; ++sym) {
                if (lengths[sym] != len) continue;
                const std::uint32_t span = 1u << (kMaxBits - len);
                const std::uint16_t entry = static_cast<std::uint16_t>(sym << 5 | len);
                for (std::uint32_t k = 0; k < span; ++k) table_[code + k] = entry;
                code += span;
            }
        }
        single_ = false;
    }
    void single(unsigned sym) {
        single_ = true;
        symbol_ = sym;
    }
    unsigned decode(Bits& in) const {
        if (single_) return symbol_;
        const std::uint16_t e = table_[in.peek(kMaxBits)];
        in.drop(e & 31);
        return e >> 5;
    }

  private:
    std::vector<std::uint16_t> table_;
    bool single_ = true;
    unsigned symbol_ = 0;
};

constexpr unsigned kThreshold = 3;
constexpr unsigned kNC = 255 + 256 + 2 - kThreshold;  // literals and lengths: 510
constexpr unsigned kNP = 17;                          // distance classes
constexpr unsigned kNT = 19;                          // code-length code
constexpr unsigned kCBits = 9;
constexpr unsigned kPBits = 5;
constexpr unsigned kTBits = 5;

class HuffmanDecoder {
  public:
    explicit HuffmanDecoder(zipcore::Input& in) : bits_(in) {}

    void run(zipcore::Sink& out, std::uint64_t size) {
        zipcore::Window window(out);
        std::uint32_t block_left = 0;
        while (window.total() < size) {
            if (block_left == 0) {
                block_left = bits_.bits(16);
                if (block_left == 0) fail(Errc::bad_data);
                read_lengths(pt_, kNT, kTBits, 3);
                read_literal_lengths();
                read_lengths(p_, kNP, kPBits, -1);
            }
            --block_left;
            const unsigned c = c_.decode(bits_);
            if (c <= 255) {
                window.put(static_cast<std::uint8_t>(c));
                continue;
            }
            const std::size_t length = c - (256 - kThreshold);
            unsigned p = p_.decode(bits_);
            std::size_t distance = p;
            if (p > 1) distance = (std::size_t{1} << (p - 1)) + bits_.bits(p - 1);
            if (length > size - window.total()) fail(Errc::too_long);
            window.copy(distance + 1, length);
        }
        window.flush();
    }

  private:
    // The code-length code (special = 3: a 2-bit count of zero lengths follows the third
    // length) and the distance code share this form.
    void read_lengths(Code& code, unsigned nn, unsigned nbits, int special) {
        const unsigned n = bits_.bits(nbits);
        if (n == 0) {
            const unsigned sym = bits_.bits(nbits);
            if (sym >= nn) fail(Errc::bad_data);
            code.single(sym);
            return;
        }
        if (n > nn) fail(Errc::bad_data);
        std::array<std::uint8_t, kNT> len{};
        unsigned i = 0;
        while (i < n) {
            unsigned c = bits_.peek(3);
            if (c == 7) {
                // Lengths of 7 and more: a run of one bits after the three.
                bits_.drop(3);
                while (bits_.bits(1) == 1) {
                    if (++c > kMaxBits) fail(Errc::bad_data);
                }
            } else {
                bits_.drop(3);
            }
            len[i++] = static_cast<std::uint8_t>(c);
            if (static_cast<int>(i) == special) {
                const unsigned zeros = bits_.bits(2);
                if (i + zeros > nn) fail(Errc::bad_data);
                i += zeros;  // len is zero there already
            }
        }
        code.build(len.data(), nn);
    }

    void read_literal_lengths() {
        const unsigned n = bits_.bits(kCBits);
        if (n == 0) {
            const unsigned sym = bits_.bits(kCBits);
            if (sym >= kNC) fail(Errc::bad_data);
            c_.single(sym);
            return;
        }
        if (n > kNC) fail(Errc::bad_data);
        std::array<std::uint8_t, kNC> len{};
        unsigned i = 0;
        while (i < n) {
            const unsigned c = pt_.decode(bits_);
            if (c <= 2) {
                unsigned zeros = 1;
                if (c == 1) zeros = bits_.bits(4) + 3;
                if (c == 2) zeros = bits_.bits(kCBits) + 20;
                if (i + zeros > kNC) fail(Errc::bad_data);
                i += zeros;
            } else {
                len[i++] = static_cast<std::uint8_t>(c - 2);
            }
        }
        c_.build(len.data(), kNC);
    }

    Bits bits_;
    Code pt_, c_, p_;
};

// Method 4's variable-width numbers: up to `steps` one bits, each doubling the width and
// adding the range below it, then the number in `width` bits.
unsigned prefixed(Bits& in, unsigned first_width, unsigned steps) {
    unsigned plus = 0;
    unsigned width = first_width;
    for (unsigned s = 0; s < steps; ++s) {
        if (in.bits(1) == 0) break;
        plus += 1u << width;
        ++width;
    }
    return plus + (width == 0 ? 0 : in.bits(width));
}

}  // namespace

void decode_huffman(zipcore::Input& in, zipcore::Sink& out, std::uint64_t size) {
    HuffmanDecoder(in).run(out, size);
}

void decode_fast(zipcore::Input& in, zipcore::Sink& out, std::uint64_t size) {
    Bits bits(in);
    zipcore::Window window(out);
    while (window.total() < size) {
        const unsigned c = prefixed(bits, 0, 7);
        if (c == 0) {
            window.put(static_cast<std::uint8_t>(bits.bits(8)));
            continue;
        }
        const std::size_t length = c - 1 + kThreshold;
        const std::size_t distance = prefixed(bits, 9, 4) + 1;
        if (length > size - window.total()) fail(Errc::too_long);
        window.copy(distance, length);
    }
    window.flush();
}

}  // namespace arj
