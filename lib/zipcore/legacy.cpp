// SPDX-License-Identifier: MIT
// The PKZIP 0.9 and 1.x methods, from the descriptions in the ZIP application note:
// Shrink (dynamic LZW), Reduce (follower sets plus a DLE-escaped copy state machine) and
// Implode (sliding window with Shannon-Fano coded lengths and distances). None of them marks
// its end; they stop when the declared uncompressed size has been produced.
#include <algorithm>
#include <array>
#include <vector>

#include "zipcore/decoders.hpp"

namespace zipcore {

// ---------------------------------------------------------------------------------------
// Shrink: LZW with codes of 9 to 13 bits. Code 256 escapes a control code: 1 widens the
// codes by one bit, 2 frees every leaf of the dictionary (a partial clear). New entries
// take the lowest free code above 256.

void unshrink(Input& in, Sink& out, std::uint64_t size) {
    constexpr int kCodes = 1 << 13;
    constexpr std::int16_t kUnused = -1;
    std::vector<std::int16_t> prefix(kCodes, kUnused);  // kUnused: free slot
    std::vector<std::uint8_t> suffix(kCodes);
    for (int i = 0; i < 256; ++i) {
        prefix[static_cast<std::size_t>(i)] = 256;  // roots; 256 stands for "no prefix"
        suffix[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }
    std::vector<std::uint8_t> stack(kCodes);
    std::vector<std::uint8_t> is_prefix(kCodes);
    // The free codes in rising order, from free_codes[taken] on. Between clears codes are only
    // taken, lowest first, so after a clear the list is made once and then read in order.
    std::vector<std::int16_t> free_codes(kCodes);
    std::size_t taken = 0;
    std::size_t free_count = 0;
    for (int c = 257; c < kCodes; ++c) free_codes[free_count++] = static_cast<std::int16_t>(c);
    int end_of_used = 257;  // no code at or above it was ever given out
    BitReader br(in);
    Window w(out);
    unsigned width = 9;
    int prev = -1;
    std::uint8_t first_of_prev = 0;
    auto next_free = [&] { return taken < free_count ? free_codes[taken] : kCodes; };

    while (w.total() < size) {
        int code = static_cast<int>(br.bits(width));
        if (code == 256) {
            unsigned ctl = br.bits(width);
            if (ctl == 1) {
                if (width >= 13) fail(Errc::bad_data);
                ++width;
            } else if (ctl == 2) {
                std::fill(is_prefix.begin(), is_prefix.end(), std::uint8_t{0});
                for (int c = 257; c < end_of_used; ++c) {
                    int p = prefix[static_cast<std::size_t>(c)];
                    if (p > 256) is_prefix[static_cast<std::size_t>(p)] = 1;
                }
                free_count = 0;
                taken = 0;
                for (int c = 257; c < kCodes; ++c) {
                    auto i = static_cast<std::size_t>(c);
                    if (c < end_of_used && is_prefix[i] == 0) prefix[i] = kUnused;
                    free_codes[free_count] = static_cast<std::int16_t>(c);
                    free_count += prefix[i] == kUnused;
                }
            } else {
                fail(Errc::bad_data);
            }
            continue;
        }
        // Spell the code's string backwards, from the top of the stack down, so that it
        // lies there in order.
        std::uint8_t* const bottom = stack.data();
        std::uint8_t* const top = bottom + stack.size();
        std::uint8_t* sp = top;
        int c = code;
        if (prefix[static_cast<std::size_t>(c)] == kUnused) {
            // The code being defined right now: the previous string plus its first byte.
            if (prev < 0 || code != next_free()) fail(Errc::bad_data);
            *--sp = first_of_prev;
            c = prev;
        }
        // A free code on the way ends the walk at kUnused, which is below every byte.
        while (c > 256) {
            if (sp == bottom) fail(Errc::bad_data);
            *--sp = suffix[static_cast<std::size_t>(c)];
            c = prefix[static_cast<std::size_t>(c)];
        }
        if (c < 0 || c == 256 || sp == bottom) fail(Errc::bad_data);
        *--sp = static_cast<std::uint8_t>(c);
        std::uint8_t first = *sp;
        std::uint64_t left = size - w.total();
        auto n = static_cast<std::size_t>(top - sp);
        w.put(sp, n < left ? n : static_cast<std::size_t>(left));

        if (prev >= 0 && taken < free_count) {
            auto e = static_cast<std::size_t>(free_codes[taken++]);
            prefix[e] = static_cast<std::int16_t>(prev);
            suffix[e] = first;
            if (static_cast<int>(e) >= end_of_used) end_of_used = static_cast<int>(e) + 1;
        }
        prev = code;
        first_of_prev = first;
    }
    w.flush();
}

// ---------------------------------------------------------------------------------------
// Reduce: each byte comes either literally or as an index into the follower set of the
// byte before it; the bytes then pass a state machine in which DLE (144) introduces a copy
// of length and distance packed by the compression factor.

void unreduce(Input& in, Sink& out, std::uint64_t size, int factor) {
    BitReader br(in);
    std::array<std::array<std::uint8_t, 64>, 256> followers{};
    std::array<std::uint8_t, 256> count{};
    std::array<std::uint8_t, 256> index_bits{};
    for (int j = 255; j >= 0; --j) {
        std::uint8_t n = static_cast<std::uint8_t>(br.bits(6));
        count[static_cast<std::size_t>(j)] = n;
        for (unsigned k = 0; k < n; ++k)
            followers[static_cast<std::size_t>(j)][k] = static_cast<std::uint8_t>(br.bits(8));
        // Bits to number n followers: ceil(log2 n), at least 1.
        unsigned b = 1;
        while ((1u << b) < n) ++b;
        index_bits[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(b);
    }

    const unsigned len_mask = 0xFFu >> factor;  // factor 1: 7 bits of length, ... 4: 4 bits
    Window w(out);
    std::uint8_t last = 0;
    int state = 0;
    unsigned v = 0;
    std::size_t len = 0;
    while (w.total() < size) {
        std::uint8_t c;
        std::size_t n = count[last];
        if (n == 0 || br.bits(1) == 1) {
            c = static_cast<std::uint8_t>(br.bits(8));
        } else {
            unsigned i = br.bits(index_bits[last]);
            if (i >= n) fail(Errc::bad_data);
            c = followers[last][i];
        }
        last = c;

        switch (state) {
            case 0:
                if (c == 144) {
                    state = 1;
                } else {
                    w.put(c);
                }
                break;
            case 1:
                if (c == 0) {
                    w.put(144);
                    state = 0;
                } else {
                    v = c;
                    len = v & len_mask;
                    state = len == len_mask ? 2 : 3;
                }
                break;
            case 2:
                len += c;
                state = 3;
                break;
            case 3: {
                std::size_t dist = ((static_cast<std::size_t>(v) >> (8 - factor)) << 8) + c + 1;
                std::size_t n_copy = len + 3;
                std::uint64_t left = size - w.total();
                if (n_copy > left) n_copy = static_cast<std::size_t>(left);
                w.copy(dist, n_copy);
                state = 0;
                break;
            }
        }
    }
    w.flush();
}

// ---------------------------------------------------------------------------------------
// Implode: the trees come first, each as runs of (count, bit length) nibbles; codes are
// assigned Shannon-Fano style from the longest lengths up and read bit by bit, most
// significant code bit first. 1 bit: a literal; 0: a distance (low bits raw, high 6 bits
// coded) and a coded length (63 escapes 8 more bits).

namespace {

class ShannonFano {
  public:
    // Reads the compressed description of a tree of n values.
    void read(BitReader& br, std::size_t n) {
        std::uint8_t lengths[256];
        std::size_t have = 0;
        unsigned bytes = br.bits(8) + 1;
        for (unsigned i = 0; i < bytes; ++i) {
            unsigned b = br.bits(8);
            unsigned run = (b >> 4) + 1;
            unsigned bl = (b & 15) + 1;
            if (have + run > n) fail(Errc::bad_data);
            for (unsigned k = 0; k < run; ++k) lengths[have++] = static_cast<std::uint8_t>(bl);
        }
        if (have != n) fail(Errc::bad_data);
        // Values ordered by bit length, keeping their order within a length. Codes are
        // given from the last of them (longest) up, each length stepping by 2^(16-len).
        std::uint16_t order[256];
        std::size_t at[18] = {};
        for (std::size_t i = 0; i < n; ++i) ++at[lengths[i] + 1];
        for (unsigned len = 1; len <= 16; ++len) at[len + 1] += at[len];
        for (std::size_t i = 0; i < n; ++i) order[at[lengths[i]]++] = static_cast<std::uint16_t>(i);
        first_.fill(0);
        count_.fill(0);
        start_.fill(0);
        std::uint32_t code = 0;
        std::uint32_t step = 0;
        unsigned last_len = 0;
        // For each length: the smallest code (in len bits) and where its values start in
        // symbols_, listed from the smallest code up.
        std::size_t out = 0;
        for (std::size_t k = n; k-- > 0;) {
            code += step;
            unsigned len = lengths[order[k]];
            if (len != last_len) {
                last_len = len;
                step = 1u << (16 - len);
                first_[len] = code >> (16 - len);
                start_[len] = static_cast<std::uint16_t>(out);
            }
            if (code > 0xFFFF) fail(Errc::bad_data);
            symbols_[out++] = static_cast<std::uint8_t>(order[k]);
            ++count_[len];
        }
        build_table();
    }

    // Codes are sent most significant bit first into a stream read least significant bit
    // first: the next kFastBits bits, as peeked, name every code that short directly.
    unsigned decode(BitReader& br) const {
        std::uint16_t e = fast_[br.peek(kFastBits)];
        if (e != 0) {
            br.drop(e >> 8);
            return e & 0xFF;
        }
        return decode_slowly(br);
    }

  private:
    static constexpr unsigned kFastBits = 10;

    // Table entries: bit length << 8 | value; 0 where no code of kFastBits or fewer bits
    // matches. Longer lengths are filled first, so that shorter codes win where a damaged
    // tree gives a prefix to two codes, as the bit-by-bit search finds them.
    void build_table() {
        fast_.fill(0);
        for (unsigned len = kFastBits; len >= 1; --len) {
            for (std::uint32_t i = 0; i < count_[len]; ++i) {
                std::uint32_t c = first_[len] + i;
                std::uint32_t reversed = 0;
                for (unsigned b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
                auto e = static_cast<std::uint16_t>(len << 8 | symbols_[start_[len] + i]);
                for (std::uint32_t k = reversed; k < (1u << kFastBits); k += 1u << len)
                    fast_[k] = e;
            }
        }
    }

    unsigned decode_slowly(BitReader& br) const {
        std::uint32_t v = 0;
        for (unsigned len = 1; len <= 16; ++len) {
            v = (v << 1) | br.bits(1);
            if (count_[len] != 0 && v >= first_[len] && v - first_[len] < count_[len])
                return symbols_[start_[len] + (v - first_[len])];
        }
        fail(Errc::bad_data);
    }

    std::array<std::uint32_t, 17> first_{};
    std::array<std::uint32_t, 17> count_{};
    std::array<std::uint16_t, 17> start_{};
    std::array<std::uint8_t, 256> symbols_{};
    std::array<std::uint16_t, 1u << kFastBits> fast_{};
};

}  // namespace

void explode(Input& in, Sink& out, std::uint64_t size, bool large_window, bool literal_tree) {
    BitReader br(in);
    ShannonFano literals;
    ShannonFano lengths;
    ShannonFano distances;
    if (literal_tree) literals.read(br, 256);
    lengths.read(br, 64);
    distances.read(br, 64);
    const unsigned low_bits = large_window ? 7 : 6;
    const std::size_t min_match = literal_tree ? 3 : 2;

    Window w(out);
    while (w.total() < size) {
        if (br.bits(1) == 1) {
            unsigned c = literal_tree ? literals.decode(br) : br.bits(8);
            w.put(static_cast<std::uint8_t>(c));
        } else {
            std::size_t low = br.bits(low_bits);
            std::size_t dist = ((distances.decode(br) << low_bits) | low) + 1;
            std::size_t len = lengths.decode(br);
            if (len == 63) len += br.bits(8);
            len += min_match;
            std::uint64_t left = size - w.total();
            if (len > left) len = static_cast<std::size_t>(left);
            w.copy(dist, len);
        }
    }
    w.flush();
}

}  // namespace zipcore
