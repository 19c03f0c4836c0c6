// SPDX-License-Identifier: MIT
#include "frontend/cell_match.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <span>
#include <vector>

#include "pc/display.hpp"
#include "pc/font.hpp"
#include "text/codepage.hpp"

namespace frontend {

namespace {

// 112 pixels as two words: rows 0-7 and rows 8-13 (the top 16 bits of the second unused).
struct Bits {
    std::uint64_t lo = 0, hi = 0;
};
constexpr std::uint64_t kHiMask = (std::uint64_t{1} << 48) - 1;

Bits glyph_bits(text::CodePage page, std::uint8_t ch) {
    const pc::Glyph& g = pc::glyph(page, ch);
    Bits b;
    for (int r = 0; r < 8; ++r) b.lo |= std::uint64_t{g[r]} << (8 * r);
    for (int r = 8; r < 14; ++r) b.hi |= std::uint64_t{g[r]} << (8 * (r - 8));
    return b;
}

struct Candidate {
    std::uint8_t ch;
    Bits bits;
    bool shape;  // a blank, block, shade or line-drawing character
};

// A blank, a block, a shade or a line-drawing character: the shapes a drawing is made of.
bool shape_character(char32_t u) { return u == U' ' || (u >= 0x2500 && u <= 0x259F); }

// The glyphs of the code page tried, in order of preference: by their places in code page
// 437, where the shapes stand in other pages as well (the few letters of 850 and 852 among
// them are no shapes).
std::vector<Candidate> make_candidates(text::CodePage page) {
    std::vector<std::uint8_t> order = {0x20, 0xDB, 0xDF, 0xDC, 0xDD, 0xDE};
    for (int c = 0xB3; c <= 0xDA; ++c) order.push_back(static_cast<std::uint8_t>(c));
    for (int c : {0xB0, 0xB1, 0xB2}) order.push_back(static_cast<std::uint8_t>(c));
    const std::size_t shapes = order.size();
    for (int c = 0x21; c <= 0x7E; ++c) order.push_back(static_cast<std::uint8_t>(c));
    for (int c = 0x80; c <= 0xAF; ++c) order.push_back(static_cast<std::uint8_t>(c));
    for (int c = 0xE0; c <= 0xFE; ++c) order.push_back(static_cast<std::uint8_t>(c));
    for (int c = 0x01; c <= 0x1F; ++c) order.push_back(static_cast<std::uint8_t>(c));
    order.push_back(0x7F);
    std::vector<Candidate> out;
    for (std::size_t i = 0; i < order.size(); ++i)
        out.push_back({order[i], glyph_bits(page, order[i]),
                       i < shapes && shape_character(text::to_unicode(page, order[i]))});
    return out;
}

const std::vector<Candidate>& candidates(text::CodePage page) {
    static const std::array<std::vector<Candidate>, text::kCodePages.size()> lists = [] {
        std::array<std::vector<Candidate>, text::kCodePages.size()> l;
        for (std::size_t p = 0; p < l.size(); ++p) l[p] = make_candidates(text::kCodePages[p]);
        return l;
    }();
    for (std::size_t p = 0; p < lists.size(); ++p)
        if (text::kCodePages[p] == page) return lists[p];
    return lists[0];
}

struct Pair {
    std::uint8_t fg, bg;
};

using Rows = std::array<std::uint8_t, 14>;

Rows rows_of(const Bits& b) {
    Rows r{};
    for (int y = 0; y < 8; ++y)
        r[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(b.lo >> (8 * y));
    for (int y = 8; y < 14; ++y)
        r[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(b.hi >> (8 * (y - 8)));
    return r;
}

// Every pixel within one step (left, right, up, down) of a set pixel.
Rows dilate(const Rows& r) {
    Rows d{};
    for (int y = 0; y < 14; ++y) {
        const auto i = static_cast<std::size_t>(y);
        unsigned v = r[i] | (r[i] << 1) | (r[i] >> 1);
        if (y > 0) v |= r[i - 1];
        if (y < 13) v |= r[i + 1];
        d[i] = static_cast<std::uint8_t>(v);
    }
    return d;
}

Rows invert(const Rows& r) {
    Rows d{};
    for (std::size_t i = 0; i < 14; ++i) d[i] = static_cast<std::uint8_t>(~r[i]);
    return d;
}

// How light an attribute is in the PC's default colours, to choose between two lines.
int brightness(std::uint8_t attr) {
    const pc::Rgb c = pc::ega_rgb(pc::kDefaultPalette[attr & 15]);
    return 30 * c.r + 59 * c.g + 11 * c.b;
}

// The nearest shape for the given pairs. A wrong pixel where the glyph has its feature
// merely shifted (the cell's colour there stands within one pixel in the glyph, and the
// glyph's colour there within one pixel in the cell) costs little; any other wrong pixel
// costs four times as much. A one-pixel line then comes out as a line character near its
// place instead of a shape that misses it by a whole stroke.
CellMatch nearest_shape(const std::array<Bits, 16>& mask, std::span<const Pair> pairs,
                        const std::vector<Candidate>& shapes) {
    CellMatch best{' ', pairs[0].bg, pairs[0].bg};
    int best_score = std::numeric_limits<int>::max();
    for (const Pair pr : pairs) {
        const Rows fg = rows_of(mask[pr.fg]), bg = rows_of(mask[pr.bg]);
        const Rows fg_near = dilate(fg), bg_near = dilate(bg);
        for (const Candidate& c : shapes) {
            if (!c.shape) continue;
            const Rows g = rows_of(c.bits);
            const Rows g_near = dilate(g), gb_near = dilate(invert(g));
            int score = 0;
            for (std::size_t y = 0; y < 14; ++y) {
                // Glyph pixels where the cell is not fg, and blank glyph pixels where it is not bg.
                const unsigned wrong_fg = g[y] & ~fg[y] & 0xFFu;
                const unsigned wrong_bg = ~g[y] & ~bg[y] & 0xFFu;
                const unsigned near_fg = wrong_fg & fg_near[y] & gb_near[y];
                const unsigned near_bg = wrong_bg & bg_near[y] & g_near[y];
                score += 4 * (std::popcount(wrong_fg) + std::popcount(wrong_bg)) -
                         3 * (std::popcount(near_fg) + std::popcount(near_bg));
            }
            if (score < best_score) {
                best_score = score;
                best = CellMatch{c.ch, pr.fg, pr.bg};
            }
        }
    }
    return best;
}

// A thin line across the cell in one attribute: one pixel thick, along a whole row (six of
// its eight pixels or more) or a whole column (ten of the fourteen or more); two such rows
// or columns apart make a double line. Where lines across and down meet, the arms that go
// on past the meeting make a corner, a T or a cross.
struct ThinLine {
    std::uint8_t attr = 0;
    std::uint8_t ch = 0;  // the line character that shows it
    int pixels = 0;       // the pixels of its strokes
};

// The box-drawing character for the arms present, single or double across and down.
std::uint8_t junction(text::CodePage page, bool left, bool right, bool up, bool down, int across,
                      int down_lines) {
    // Each set by the arms: right and down, left and down, right and up, left and up, then
    // the Ts and the cross. Only a line across with a line down (an arm each way at least)
    // is asked for.
    struct Set {
        std::uint8_t rd, ld, ru, lu, rud, lud, lrd, lru, all;
    };
    static constexpr Set kSingle{0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xB4, 0xC2, 0xC1, 0xC5};
    static constexpr Set kDouble{0xC9, 0xBB, 0xC8, 0xBC, 0xCC, 0xB9, 0xCB, 0xCA, 0xCE};
    static constexpr Set kDoubleAcross{0xD5, 0xB8, 0xD4, 0xBE, 0xC6, 0xB5, 0xD1, 0xCF, 0xD8};
    static constexpr Set kDoubleDown{0xD6, 0xB7, 0xD3, 0xBD, 0xC7, 0xB6, 0xD2, 0xD0, 0xD7};
    auto pick = [&](const Set& s) -> std::uint8_t {
        const bool h = left && right, v = up && down;
        if (h && v) return s.all;
        if (h) return up ? s.lru : s.lrd;
        if (v) return left ? s.lud : s.rud;
        if (up) return left ? s.lu : s.ru;
        return left ? s.ld : s.rd;
    };
    const std::uint8_t ch = pick(across == 2 ? (down_lines == 2 ? kDouble : kDoubleAcross)
                                             : (down_lines == 2 ? kDoubleDown : kSingle));
    // Code pages that put letters where 437 has the mixed single and double lines (850,
    // 852) get the single line's shape.
    return shape_character(text::to_unicode(page, ch)) ? ch : pick(kSingle);
}

// The thin lines of the cell, one per attribute that draws one.
std::vector<ThinLine> thin_lines(const CellPixels& px, const std::array<int, 16>& count,
                                 text::CodePage page) {
    std::vector<ThinLine> lines;
    for (int a = 0; a < 16; ++a) {
        const int total = count[static_cast<std::size_t>(a)];
        if (total == 0 || total > 2 * 14) continue;  // an area, not a line
        auto is = [&](int x, int y) { return (px[static_cast<std::size_t>(y * 8 + x)] & 15) == a; };
        std::array<int, 14> in_row{};
        std::array<int, 8> in_col{};
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 8; ++x)
                if (is(x, y)) {
                    ++in_row[static_cast<std::size_t>(y)];
                    ++in_col[static_cast<std::size_t>(x)];
                }
        // The full rows (columns): 1 for a line, 2 for a double line, 0 for none (neither,
        // or strokes side by side, which make a band); first and last the outer ones.
        struct Strokes {
            int n = 0, first = -1, last = -1, pixels = 0;
        };
        auto strokes = [](const auto& counts, int need) {
            Strokes s;
            for (int i = 0; i < static_cast<int>(counts.size()); ++i)
                if (counts[static_cast<std::size_t>(i)] >= need) {
                    ++s.n;
                    if (s.first < 0) s.first = i;
                    s.last = i;
                    s.pixels += counts[static_cast<std::size_t>(i)];
                }
            if (!(s.n == 1 || (s.n == 2 && s.last - s.first > 1))) s = Strokes{};
            return s;
        };
        const Strokes across = strokes(in_row, 6), down = strokes(in_col, 10);
        if (!across.n && !down.n) continue;
        std::uint8_t ch = 0;
        int pixels = across.pixels + down.pixels;
        if (across.n && down.n) {
            // An arm is two pixels of the line or more beyond the other line's strokes.
            auto run = [&](int from, int to, int step, bool along_x, int at) {
                int n = 0;
                for (int i = from; i != to; i += step)
                    if (along_x ? is(i, at) : is(at, i)) ++n;
                return n;
            };
            int left = 0, right = 0, up = 0, down_arm = 0;
            for (int y : {across.first, across.last}) {
                left = std::max(left, run(down.first - 1, -1, -1, true, y));
                right = std::max(right, run(down.last + 1, 8, 1, true, y));
            }
            for (int x : {down.first, down.last}) {
                up = std::max(up, run(across.first - 1, -1, -1, false, x));
                down_arm = std::max(down_arm, run(across.last + 1, 14, 1, false, x));
            }
            const bool l = left >= 2, r = right >= 2, u = up >= 2, d = down_arm >= 2;
            if ((l || r) && (u || d)) {
                ch = junction(page, l, r, u, d, across.n, down.n);
            } else if (l || r) {
                ch = across.n == 2 ? 0xCD : 0xC4;  // ═ ─
            } else {
                ch = down.n == 2 ? 0xBA : 0xB3;  // ║ │
            }
            pixels -= across.n * down.n;  // the crossings, counted twice
        } else if (across.n) {
            ch = across.n == 2 ? 0xCD : 0xC4;  // ═ ─
        } else {
            ch = down.n == 2 ? 0xBA : 0xB3;  // ║ │
        }
        lines.push_back(ThinLine{static_cast<std::uint8_t>(a), ch, pixels});
    }
    return lines;
}

}  // namespace

CellMatch match_cell(const CellPixels& px, text::CodePage page) {
    std::array<int, 16> count{};
    std::array<Bits, 16> mask{};
    for (int i = 0; i < 112; ++i) {
        const int a = px[static_cast<std::size_t>(i)] & 15;
        ++count[static_cast<std::size_t>(a)];
        // Bit 7 of a glyph row is its leftmost pixel.
        const int row = i / 8, col = i % 8;
        const std::uint64_t bit = std::uint64_t{0x80u >> col} << (8 * (row % 8));
        if (row < 8)
            mask[static_cast<std::size_t>(a)].lo |= bit;
        else
            mask[static_cast<std::size_t>(a)].hi |= bit;
    }
    std::array<std::uint8_t, 16> present{};
    int n = 0;
    for (int a = 0; a < 16; ++a)
        if (count[static_cast<std::size_t>(a)])
            present[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(a);
    std::stable_sort(present.begin(), present.begin() + n,
                     [&](std::uint8_t x, std::uint8_t y) { return count[x] > count[y]; });
    if (n == 1) return CellMatch{' ', present[0], present[0]};
    n = std::min(n, 4);

    // Ordered pairs, the commonest attribute as the background first.
    std::array<Pair, 12> pairs{};
    int np = 0;
    for (int b = 0; b < n; ++b)
        for (int f = 0; f < n; ++f)
            if (f != b)
                pairs[static_cast<std::size_t>(np++)] = Pair{present[static_cast<std::size_t>(f)],
                                                             present[static_cast<std::size_t>(b)]};

    // An exact match first, in order of preference.
    for (const Candidate& c : candidates(page)) {
        for (int p = 0; p < np; ++p) {
            const Bits& f = mask[pairs[static_cast<std::size_t>(p)].fg];
            const Bits& b = mask[pairs[static_cast<std::size_t>(p)].bg];
            if ((c.bits.lo & ~f.lo) == 0 && (c.bits.hi & ~f.hi & kHiMask) == 0 &&
                (~c.bits.lo & ~b.lo) == 0 && (~c.bits.hi & ~b.hi & kHiMask) == 0)
                return CellMatch{c.ch, pairs[static_cast<std::size_t>(p)].fg,
                                 pairs[static_cast<std::size_t>(p)].bg};
        }
    }

    // Otherwise the nearest shape over all pairs. When that shape loses a thin line (a
    // frame, an edge or a bevel one or two pixels wide), the line's own character is drawn
    // in its colour instead, over the cell's commonest other colour: the line matters more
    // to the picture than the exact extent of the areas beside it. Of several lost lines the
    // longest wins, then the lightest.
    CellMatch best =
        nearest_shape(mask, {pairs.data(), static_cast<std::size_t>(np)}, candidates(page));
    unsigned shown = 0;
    if (best.ch != 0xDB) shown |= 1u << best.bg;  // a full block shows no background
    if (best.ch != ' ') shown |= 1u << best.fg;   // a blank shows no foreground
    const std::vector<ThinLine> lines = thin_lines(px, count, page);
    const ThinLine* pick = nullptr;
    const char32_t best_u = text::to_unicode(page, best.ch);
    const bool best_is_line = best_u >= 0x2500 && best_u <= 0x257F;
    for (const ThinLine& l : lines) {
        // A line the shape draws as another line character (one arm of a corner or a T)
        // takes the line's own character in the shape's colours.
        if (best_is_line && l.attr == best.fg && l.ch != best.ch)
            return CellMatch{l.ch, best.fg, best.bg};
        if (shown & (1u << l.attr)) continue;
        if (!pick || l.pixels > pick->pixels ||
            (l.pixels == pick->pixels && brightness(l.attr) > brightness(pick->attr)))
            pick = &l;
    }
    if (!pick) return best;
    return CellMatch{pick->ch, pick->attr, present[0] == pick->attr ? present[1] : present[0]};
}

CellMatch CellMatcher::match(const CellPixels& px) {
    std::string key(56, '\0');
    for (std::size_t i = 0; i < 56; ++i)
        key[i] = static_cast<char>((px[2 * i] & 15) | ((px[2 * i + 1] & 15) << 4));
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    if (cache_.size() >= 1 << 16) cache_.clear();
    const CellMatch m = match_cell(px, page_);
    cache_.emplace(std::move(key), m);
    return m;
}

}  // namespace frontend
