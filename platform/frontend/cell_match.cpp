#include "frontend/cell_match.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "pc/font.hpp"

namespace frontend {

namespace {

// 112 pixels as two words: rows 0-7 and rows 8-13 (the top 16 bits of the second unused).
struct Bits {
    std::uint64_t lo = 0, hi = 0;
};
constexpr std::uint64_t kHiMask = (std::uint64_t{1} << 48) - 1;

Bits glyph_bits(std::uint8_t ch) {
    const pc::Glyph& g = pc::glyph(ch);
    Bits b;
    for (int r = 0; r < 8; ++r) b.lo |= std::uint64_t{g[r]} << (8 * r);
    for (int r = 8; r < 14; ++r) b.hi |= std::uint64_t{g[r]} << (8 * (r - 8));
    return b;
}

struct Candidate {
    std::uint8_t ch;
    Bits bits;
};

// The glyphs tried, in order of preference.
const std::vector<Candidate>& candidates() {
    static const std::vector<Candidate> list = [] {
        std::vector<std::uint8_t> order = {0x20, 0xDB, 0xDF, 0xDC, 0xDD, 0xDE};
        for (int c = 0xB3; c <= 0xDA; ++c) order.push_back(static_cast<std::uint8_t>(c));
        for (int c : {0xB0, 0xB1, 0xB2}) order.push_back(static_cast<std::uint8_t>(c));
        for (int c = 0x21; c <= 0x7E; ++c) order.push_back(static_cast<std::uint8_t>(c));
        for (int c = 0x80; c <= 0xAF; ++c) order.push_back(static_cast<std::uint8_t>(c));
        for (int c = 0xE0; c <= 0xFE; ++c) order.push_back(static_cast<std::uint8_t>(c));
        for (int c = 0x01; c <= 0x1F; ++c) order.push_back(static_cast<std::uint8_t>(c));
        order.push_back(0x7F);
        std::vector<Candidate> out;
        for (auto ch : order) out.push_back({ch, glyph_bits(ch)});
        return out;
    }();
    return list;
}

}  // namespace

CellMatch match_cell(const CellPixels& px) {
    std::array<int, 16> count{};
    std::array<Bits, 16> mask{};
    for (int i = 0; i < 112; ++i) {
        const int a = px[static_cast<std::size_t>(i)] & 15;
        ++count[static_cast<std::size_t>(a)];
        // Bit 7 of a glyph row is its leftmost pixel.
        const int row = i / 8, col = i % 8;
        const std::uint64_t bit = std::uint64_t{0x80u >> col} << (8 * (row % 8));
        if (row < 8) mask[static_cast<std::size_t>(a)].lo |= bit;
        else mask[static_cast<std::size_t>(a)].hi |= bit;
    }
    std::array<std::uint8_t, 16> present{};
    int n = 0;
    for (int a = 0; a < 16; ++a)
        if (count[static_cast<std::size_t>(a)]) present[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(a);
    std::stable_sort(present.begin(), present.begin() + n, [&](std::uint8_t x, std::uint8_t y) { return count[x] > count[y]; });
    if (n == 1) return CellMatch{' ', present[0], present[0]};
    n = std::min(n, 4);

    // Ordered pairs, the commonest attribute as the background first.
    struct Pair {
        std::uint8_t fg, bg;
    };
    std::array<Pair, 12> pairs{};
    int np = 0;
    for (int b = 0; b < n; ++b)
        for (int f = 0; f < n; ++f)
            if (f != b) pairs[static_cast<std::size_t>(np++)] = Pair{present[static_cast<std::size_t>(f)], present[static_cast<std::size_t>(b)]};

    CellMatch best{' ', present[0], present[0]};
    int best_err = 112 - count[present[0]];
    for (const Candidate& c : candidates()) {
        for (int p = 0; p < np; ++p) {
            const Bits& f = mask[pairs[static_cast<std::size_t>(p)].fg];
            const Bits& b = mask[pairs[static_cast<std::size_t>(p)].bg];
            // A glyph pixel not in fg, or a background pixel not in bg, is a mismatch.
            const int err = std::popcount(c.bits.lo & ~f.lo) + std::popcount(c.bits.hi & ~f.hi & kHiMask) +
                            std::popcount(~c.bits.lo & ~b.lo) + std::popcount(~c.bits.hi & ~b.hi & kHiMask);
            if (err < best_err) {
                best_err = err;
                best = CellMatch{c.ch, pairs[static_cast<std::size_t>(p)].fg, pairs[static_cast<std::size_t>(p)].bg};
                if (err == 0) return best;
            }
        }
    }
    return best;
}

CellMatch CellMatcher::match(const CellPixels& px) {
    std::string key(56, '\0');
    for (std::size_t i = 0; i < 56; ++i) key[i] = static_cast<char>((px[2 * i] & 15) | ((px[2 * i + 1] & 15) << 4));
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    if (cache_.size() >= 1 << 16) cache_.clear();
    const CellMatch m = match_cell(px);
    cache_.emplace(std::move(key), m);
    return m;
}

}  // namespace frontend
