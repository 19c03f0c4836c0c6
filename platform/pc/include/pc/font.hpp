// The standard-looking 8x14 PC font for all 256 code page 437 characters, generated at
// build time from a console font installed by a Debian package.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "text/cp437.hpp"

namespace pc {

// Row r of the glyph: bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, 14>;

const Glyph& glyph(std::uint8_t ch);

// The Unicode character the glyph of ch shows, and back: the glyphs are code page 437's
// (text/cp437.hpp), where new code looks them up.
inline char32_t glyph_unicode(std::uint8_t ch) { return text::cp437_to_unicode(ch); }
inline std::optional<std::uint8_t> unicode_glyph(char32_t u) { return text::unicode_to_cp437(u); }

}  // namespace pc
