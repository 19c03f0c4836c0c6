// SPDX-License-Identifier: MIT
// Inflate for Deflate64 (method 9), which zlib does not read: Deflate with a 64 KB window,
// length code 285 carrying 16 extra bits (lengths up to 65538) and distance codes 30 and 31
// in use. Plain Deflate goes through the same code when asked, which the tests use to check
// this inflater against zlib.
#include <array>

#include "zipcore/decoders.hpp"

namespace zipcore {

namespace {

// Canonical Huffman code from code lengths: counts per length and the symbols ordered by
// code. Codes are sent most significant bit first into a stream read least significant bit
// first: the next kFastBits bits, as peeked, name every code that short directly; longer
// ones are found walking the lengths one bit at a time.
class Huffman {
  public:
    void build(const std::uint8_t* lengths, std::size_t n) {
        count_.fill(0);
        for (std::size_t i = 0; i < n; ++i) ++count_[lengths[i]];
        count_[0] = 0;
        int left = 1;
        for (int len = 1; len <= 15; ++len) {
            left <<= 1;
            left -= count_[static_cast<std::size_t>(len)];
            if (left < 0) fail(Errc::bad_data);  // more codes than the lengths allow
        }
        std::array<std::uint16_t, 16> offs{};
        for (int len = 1; len < 15; ++len)
            offs[static_cast<std::size_t>(len + 1)] = static_cast<std::uint16_t>(
                offs[static_cast<std::size_t>(len)] + count_[static_cast<std::size_t>(len)]);
        for (std::size_t i = 0; i < n; ++i)
            if (lengths[i] != 0) symbols_[offs[lengths[i]]++] = static_cast<std::uint16_t>(i);

        // Table entries: length << 9 | symbol; 0 where no code of kFastBits bits or fewer
        // starts the bits.
        fast_.fill(0);
        unsigned first = 0;
        unsigned index = 0;
        for (unsigned len = 1; len <= kFastBits; ++len) {
            unsigned count = count_[len];
            for (unsigned k = 0; k < count; ++k) {
                unsigned code = first + k;
                unsigned reversed = 0;
                for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
                auto e = static_cast<std::uint16_t>(len << 9 | symbols_[index + k]);
                for (unsigned i = reversed; i < (1u << kFastBits); i += 1u << len) fast_[i] = e;
            }
            index += count;
            first = (first + count) << 1;
        }
    }

    unsigned decode(BitReader& br) const {
        std::uint16_t e = fast_[br.peek(kFastBits)];
        if (e != 0) {
            br.drop(e >> 9);
            return e & 0x1FF;
        }
        return decode_slowly(br);
    }

  private:
    static constexpr unsigned kFastBits = 10;

    unsigned decode_slowly(BitReader& br) const {
        int code = 0;
        int first = 0;
        int index = 0;
        for (int len = 1; len <= 15; ++len) {
            code |= static_cast<int>(br.bits(1));
            int n = count_[static_cast<std::size_t>(len)];
            if (code - first < n) return symbols_[static_cast<std::size_t>(index + code - first)];
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        fail(Errc::bad_data);  // a code the lengths do not define
    }

    std::array<std::uint16_t, 16> count_{};
    std::array<std::uint16_t, 320> symbols_{};
    std::array<std::uint16_t, 1u << kFastBits> fast_{};
};

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                         17,   25,   33,   49,    65,    97,    129,   193,
                                         257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                         4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

}  // namespace

void inflate(Input& in, Sink& out, bool deflate64) {
    BitReader br(in);
    Window w(out);
    Huffman lit;
    Huffman dist;
    const unsigned max_dist_code = deflate64 ? 32 : 30;
    bool last = false;
    while (!last) {
        last = br.bits(1) == 1;
        unsigned type = br.bits(2);
        if (type == 0) {
            br.align();
            unsigned len = br.bits(16);
            unsigned nlen = br.bits(16);
            if ((len ^ 0xFFFF) != nlen) fail(Errc::bad_data);
            while (len-- > 0) w.put(static_cast<std::uint8_t>(br.bits(8)));
            continue;
        }
        if (type == 3) fail(Errc::bad_data);
        std::uint8_t lengths[320] = {};
        if (type == 1) {
            std::size_t i = 0;
            for (; i < 144; ++i) lengths[i] = 8;
            for (; i < 256; ++i) lengths[i] = 9;
            for (; i < 280; ++i) lengths[i] = 7;
            for (; i < 288; ++i) lengths[i] = 8;
            lit.build(lengths, 288);
            for (i = 0; i < 32; ++i) lengths[i] = 5;
            dist.build(lengths, 32);
        } else {
            unsigned nlit = br.bits(5) + 257;
            unsigned ndist = br.bits(5) + 1;
            unsigned ncode = br.bits(4) + 4;
            if (nlit > 286 || ndist > max_dist_code) fail(Errc::bad_data);
            static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};
            std::uint8_t cl[19] = {};
            for (unsigned i = 0; i < ncode; ++i)
                cl[kOrder[i]] = static_cast<std::uint8_t>(br.bits(3));
            Huffman clh;
            clh.build(cl, 19);
            unsigned i = 0;
            while (i < nlit + ndist) {
                unsigned sym = clh.decode(br);
                if (sym < 16) {
                    lengths[i++] = static_cast<std::uint8_t>(sym);
                    continue;
                }
                std::uint8_t val = 0;
                unsigned rep;
                if (sym == 16) {
                    if (i == 0) fail(Errc::bad_data);
                    val = lengths[i - 1];
                    rep = 3 + br.bits(2);
                } else if (sym == 17) {
                    rep = 3 + br.bits(3);
                } else {
                    rep = 11 + br.bits(7);
                }
                if (i + rep > nlit + ndist) fail(Errc::bad_data);
                while (rep-- > 0) lengths[i++] = val;
            }
            if (lengths[256] == 0) fail(Errc::bad_data);  // no end-of-block code
            lit.build(lengths, nlit);
            dist.build(lengths + nlit, ndist);
        }
        for (;;) {
            unsigned sym = lit.decode(br);
            if (sym < 256) {
                w.put(static_cast<std::uint8_t>(sym));
                continue;
            }
            if (sym == 256) break;
            sym -= 257;
            if (sym >= 29) fail(Errc::bad_data);
            std::size_t len;
            if (sym == 28 && deflate64)
                len = 3 + br.bits(16);
            else
                len = kLengthBase[sym] + br.bits(kLengthExtra[sym]);
            unsigned dsym = dist.decode(br);
            if (dsym >= max_dist_code) fail(Errc::bad_data);
            std::size_t d = kDistBase[dsym] + br.bits(kDistExtra[dsym]);
            if (d > w.total()) fail(Errc::bad_data);  // before the start of the stream
            w.copy(d, len);
        }
    }
    w.flush();
}

}  // namespace zipcore
