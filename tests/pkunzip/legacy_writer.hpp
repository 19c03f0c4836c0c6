// SPDX-License-Identifier: MIT
// Test archives of the DOS-era methods that no packaged tool writes: a Shrink encoder that
// drives the decoder through every code width up to 13 bits and through partial clears, a
// varied text for it to work on, and a writer of one-member ZIP files holding bytes already
// compressed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "pkunzip_support.hpp"

namespace pktest {

// Least-significant-bit-first bit packing, as every ZIP method stores its codes.
class LsbWriter {
  public:
    void put(std::uint32_t value, unsigned n) {
        acc_ |= static_cast<std::uint64_t>(value) << count_;
        count_ += n;
        while (count_ >= 8) {
            out_.push_back(static_cast<char>(acc_ & 0xFF));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    std::string done() {
        if (count_ > 0) out_.push_back(static_cast<char>(acc_ & 0xFF));
        acc_ = 0;
        count_ = 0;
        return out_;
    }

  private:
    std::string out_;
    std::uint64_t acc_ = 0;
    unsigned count_ = 0;
};

struct ShrinkStats {
    unsigned widest = 9;        // the widest code width reached
    unsigned full_clears = 0;   // partial clears with every code in use
    unsigned early_clears = 0;  // partial clears with codes still free
    unsigned reused = 0;        // codes given out again after a clear
};

// Shrink (method 1): LZW with codes of 9 to 13 bits, LSB first. The writer decides when
// codes widen (the escape 256 then 1, here just before a code that needs the next width) and
// when to clear (256 then 2: every code that is no other code's prefix is freed, and new
// strings take the lowest free codes). It clears whenever every code is in use, and once
// more with codes still free when the input reaches `early_clear_at`.
//
// A reader adds the string "previous code + first byte of this code" on reading each code,
// one step behind the writer; the writer therefore adds its string after any clear it sends
// between the two codes, at the code the reader will choose. A string added after a clear
// that freed its own prefix cannot be spelled by the reader, so it is never used.
inline std::string shrink(const std::string& data, std::size_t early_clear_at, ShrinkStats* stats) {
    constexpr int kCodes = 1 << 13;
    constexpr int kUnused = -1;
    std::vector<int> prefix(kCodes, kUnused);
    std::vector<std::uint8_t> suffix(kCodes, 0);
    std::vector<bool> usable(kCodes, false);
    std::vector<bool> ever_used(kCodes, false);
    for (int i = 0; i < 256; ++i) {
        prefix[static_cast<std::size_t>(i)] = 256;
        suffix[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        usable[static_cast<std::size_t>(i)] = true;
    }
    // (prefix code, next byte) -> code, for the usable strings.
    std::unordered_map<std::uint32_t, int> child;
    auto key = [](int p, std::uint8_t b) { return static_cast<std::uint32_t>(p) << 8 | b; };
    auto find_free = [&](int from) {
        while (from < kCodes && prefix[static_cast<std::size_t>(from)] != kUnused) ++from;
        return from;
    };

    ShrinkStats st;
    LsbWriter w;
    unsigned width = 9;
    auto emit = [&](int code) {
        while (code >= (1 << width)) {
            w.put(256, width);
            w.put(1, width);
            ++width;
        }
        w.put(static_cast<std::uint32_t>(code), width);
    };
    auto partial_clear = [&] {
        w.put(256, width);
        w.put(2, width);
        std::vector<bool> is_prefix(kCodes, false);
        for (int c = 257; c < kCodes; ++c) {
            int p = prefix[static_cast<std::size_t>(c)];
            if (p != kUnused && p > 256) is_prefix[static_cast<std::size_t>(p)] = true;
        }
        for (int c = 257; c < kCodes; ++c) {
            if (!is_prefix[static_cast<std::size_t>(c)]) {
                prefix[static_cast<std::size_t>(c)] = kUnused;
                usable[static_cast<std::size_t>(c)] = false;
            }
        }
        child.clear();
        for (int c = 257; c < kCodes; ++c)
            if (usable[static_cast<std::size_t>(c)])
                child[key(prefix[static_cast<std::size_t>(c)],
                          suffix[static_cast<std::size_t>(c)])] = c;
    };

    int next_free = 257;
    bool early_done = false;
    std::size_t pos = 0;
    while (pos < data.size()) {
        // The longest usable string at pos.
        int code = static_cast<std::uint8_t>(data[pos]);
        std::size_t len = 1;
        while (pos + len < data.size()) {
            auto it = child.find(key(code, static_cast<std::uint8_t>(data[pos + len])));
            if (it == child.end()) break;
            code = it->second;
            ++len;
        }
        emit(code);
        pos += len;
        if (pos == data.size()) break;

        bool full = next_free >= kCodes;
        if (full || (!early_done && pos >= early_clear_at)) {
            partial_clear();
            ++(full ? st.full_clears : st.early_clears);
            early_done = early_done || !full;
            next_free = find_free(257);
        }
        if (next_free < kCodes) {
            std::uint8_t b = static_cast<std::uint8_t>(data[pos]);
            auto n = static_cast<std::size_t>(next_free);
            prefix[n] = code;
            suffix[n] = b;
            usable[n] = code < 256 || prefix[static_cast<std::size_t>(code)] != kUnused;
            if (usable[n]) child[key(code, b)] = next_free;
            if (ever_used[n]) ++st.reused;
            ever_used[n] = true;
            next_free = find_free(next_free + 1);
        }
    }
    st.widest = width;
    if (stats != nullptr) *stats = st;
    return w.done();
}

// Text of many different words, numbers and line lengths: new strings keep coming, so an
// LZW dictionary fills up instead of settling on a few long repeats.
inline std::string varied_text(std::size_t n, unsigned seed = 5) {
    static const char* const kSyllables[] = {"ka",  "lo",  "re",  "mi", "tan", "sor", "ub", "ex",
                                             "qui", "dra", "ven", "ol", "pha", "st",  "ny", "ze",
                                             "gor", "il",  "wa",  "bu", "cre", "fy",  "ja", "hom"};
    constexpr unsigned kCount = sizeof kSyllables / sizeof kSyllables[0];
    std::uint32_t x = seed;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    // A vocabulary of a few thousand words, drawn with a skew towards the first ones.
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string word;
        unsigned parts = 1 + next() % 4;
        for (unsigned p = 0; p < parts; ++p) word += kSyllables[next() % kCount];
        if (next() % 7 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        words.push_back(word);
    }
    std::string s;
    std::size_t line = 0;
    while (s.size() < n) {
        unsigned r = next();
        std::size_t i = (r % 3000) * ((r >> 12) % 3000) / 3000;
        std::string piece = next() % 11 == 0 ? std::to_string(next() % 100000) : words[i];
        if (next() % 9 == 0) piece += ",;.:!?"[next() % 6];
        s += piece;
        line += piece.size() + 1;
        if (line > 40 + next() % 30) {
            s += "\r\n";
            line = 0;
        } else {
            s += ' ';
        }
    }
    s.resize(n);
    return s;
}

struct ImplodeStats {
    unsigned matches = 0;
    unsigned far_matches = 0;   // distances past 4K
    unsigned long_matches = 0;  // lengths past the length tree's 63 codes (an extra byte)
    unsigned literals = 0;
};

// Implode (method 6) with Shannon-Fano trees whose codes are all one length: 8 bits for
// the 256 literals, 6 for the 64 lengths and the 64 distance high parts. `flags` bit 1 gives
// an 8K window (7 low distance bits, else 4K and 6), bit 2 a literal tree and matches of 3
// bytes and more (else literals go as plain bytes and matches start at 2). Matches are
// found greedily within the window.
inline std::string implode(const std::string& data, std::uint16_t flags, ImplodeStats* stats) {
    const bool big_window = flags & 2, literal_tree = flags & 4;
    const std::size_t window = big_window ? 8192 : 4096;
    const unsigned low_bits = big_window ? 7 : 6;
    const std::size_t min_len = literal_tree ? 3 : 2;
    const std::size_t max_len = min_len + 63 + 255;
    std::string out;
    // Each tree as runs of (count - 1) << 4 | (bit length - 1), after the number of runs - 1.
    auto flat_tree = [&out](unsigned codes, unsigned bits) {
        const unsigned runs = codes / 16;
        out.push_back(static_cast<char>(runs - 1));
        for (unsigned i = 0; i < runs; ++i) out.push_back(static_cast<char>(0xF0 | (bits - 1)));
    };
    if (literal_tree) flat_tree(256, 8);
    flat_tree(64, 6);
    flat_tree(64, 6);
    LsbWriter w;
    // Shannon-Fano codes are sent from their first bit on; with every length alike the
    // value v has the code (codes - 1 - v).
    auto coded = [&w](unsigned v, unsigned bits) {
        const unsigned code = ((1u << bits) - 1) - v;
        unsigned reversed = 0;
        for (unsigned i = 0; i < bits; ++i) reversed |= ((code >> i) & 1u) << (bits - 1 - i);
        w.put(reversed, bits);
    };
    ImplodeStats st;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> seen;  // 3-byte keys
    auto key = [&data](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8 |
               static_cast<unsigned char>(data[i + 2]);
    };
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t best_len = 0, best_dist = 0;
        if (i + 3 <= data.size()) {
            const auto it = seen.find(key(i));
            if (it != seen.end())
                for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) {
                    if (i - *c > window) break;
                    std::size_t n = 0;
                    while (i + n < data.size() && n < max_len && data[*c + n] == data[i + n]) ++n;
                    if (n > best_len) {
                        best_len = n;
                        best_dist = i - *c;
                    }
                }
        }
        std::size_t step = 1;
        if (best_len >= min_len) {
            w.put(0, 1);
            const std::size_t d = best_dist - 1;
            w.put(static_cast<std::uint32_t>(d & ((1u << low_bits) - 1)), low_bits);
            coded(static_cast<unsigned>(d >> low_bits), 6);
            const std::size_t l = best_len - min_len;
            coded(static_cast<unsigned>(std::min<std::size_t>(l, 63)), 6);
            if (l >= 63) {
                w.put(static_cast<std::uint32_t>(l - 63), 8);
                ++st.long_matches;
            }
            ++st.matches;
            if (best_dist > 4096) ++st.far_matches;
            step = best_len;
        } else {
            w.put(1, 1);
            const auto b = static_cast<unsigned char>(data[i]);
            if (literal_tree)
                coded(b, 8);
            else
                w.put(b, 8);
            ++st.literals;
        }
        for (std::size_t k = 0; k < step; ++k, ++i)
            if (i + 3 <= data.size()) seen[key(i)].push_back(i);
    }
    if (stats) *stats = st;
    return out + w.done();
}

// One member of compressed bytes in a ZIP file of our own making (DOS attributes, no extra
// fields), for methods that no library here writes.
struct RawMember {
    std::string name;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::string compressed;
    std::string original;  // for the CRC-32 and the size
};

inline void write_raw_zip(const fs::path& archive, const RawMember& m) {
    auto le = [](std::string& s, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t crc = crc32_of(m.original);
    const std::uint16_t time = (12 << 11), date = ((1990 - 1980) << 9) | (5 << 5) | 1;
    auto common = [&](std::string& s) {
        le(s, 10, 2);  // version needed: 1.0
        le(s, m.flags, 2);
        le(s, m.method, 2);
        le(s, time, 2);
        le(s, date, 2);
        le(s, crc, 4);
        le(s, static_cast<std::uint32_t>(m.compressed.size()), 4);
        le(s, static_cast<std::uint32_t>(m.original.size()), 4);
        le(s, static_cast<std::uint32_t>(m.name.size()), 2);
        le(s, 0, 2);  // extra field length
    };
    std::string zip;
    le(zip, 0x04034b50, 4);
    common(zip);
    zip += m.name;
    zip += m.compressed;
    const std::uint32_t cd_at = static_cast<std::uint32_t>(zip.size());
    le(zip, 0x02014b50, 4);
    le(zip, 10, 2);  // made by: MS-DOS, 1.0
    common(zip);
    le(zip, 0, 2);     // comment length
    le(zip, 0, 2);     // disk
    le(zip, 0, 2);     // internal attributes
    le(zip, 0x20, 4);  // external attributes: archive
    le(zip, 0, 4);     // local header offset
    zip += m.name;
    const std::uint32_t cd_size = static_cast<std::uint32_t>(zip.size()) - cd_at;
    le(zip, 0x06054b50, 4);
    le(zip, 0, 4);  // disk numbers
    le(zip, 1, 2);
    le(zip, 1, 2);
    le(zip, cd_size, 4);
    le(zip, cd_at, 4);
    le(zip, 0, 2);  // comment length
    write_file(archive, zip);
}

}  // namespace pktest
