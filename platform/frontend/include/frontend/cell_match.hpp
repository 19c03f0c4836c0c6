// SPDX-License-Identifier: MIT
// Shows the graphics screen on a character terminal: each 8x14 cell becomes the glyph of the
// code page (437 unless another is loaded) and the two pixel attributes that reproduce its
// pixels best.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "text/codepage.hpp"

namespace frontend {

// One cell's pixel attributes (0-15), row by row.
using CellPixels = std::array<std::uint8_t, 14 * 8>;

struct CellMatch {
    std::uint8_t ch = ' ';
    std::uint8_t fg = 0;  // attribute of the glyph's pixels
    std::uint8_t bg = 0;  // attribute of the rest
    friend bool operator==(const CellMatch&, const CellMatch&) = default;
};

// The glyph with the fewest mismatched pixels, over the pairs of attributes present in the
// cell (the four commonest when there are more). An exact match wins at once, so text
// drawn with the font comes back as its own characters; otherwise only blanks, blocks,
// shades and line-drawing characters are tried, so drawings stay drawings. Among equals,
// blanks and block elements come first, then line drawing. A cell of one attribute is a
// blank.
CellMatch match_cell(const CellPixels& pixels, text::CodePage page = text::CodePage::cp437);

// match_cell with a cache keyed by the cell's content, so a cell seen before costs a hash
// look-up.
class CellMatcher {
  public:
    explicit CellMatcher(text::CodePage page = text::CodePage::cp437) : page_(page) {}
    CellMatch match(const CellPixels& pixels);
    std::size_t cached() const { return cache_.size(); }
    text::CodePage code_page() const { return page_; }

  private:
    text::CodePage page_;
    std::unordered_map<std::string, CellMatch> cache_;
};

}  // namespace frontend
