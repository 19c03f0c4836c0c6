// SPDX-License-Identifier: MIT
// The standard-looking 8x14 PC font for all 256 characters of each DOS code page, generated
// at build time from console fonts installed by a Debian package.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "text/codepage.hpp"

namespace pc {

// Row r of the glyph: bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, 14>;

// Code page 437's glyph.
const Glyph& glyph(std::uint8_t ch);
// The glyph of the character `ch` of that code page (text/codepage.hpp gives the character).
const Glyph& glyph(text::CodePage page, std::uint8_t ch);

}  // namespace pc
