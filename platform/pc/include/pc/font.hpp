// The standard-looking 8x14 PC font for all 256 code page 437 characters, generated at
// build time from a console font installed by a Debian package.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pc {

// Row r of the glyph: bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, 14>;

const Glyph& glyph(std::uint8_t ch);

// The glyphs are code page 437's: text/cp437.hpp gives the character each shows.

}  // namespace pc
