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

// The Unicode character the glyph of ch shows: code page 437, with the PC's graphic
// characters for the control codes 01h-1Fh and 7Fh (so 01h is U+263A), a space for 00h
// and the no-break space for FFh.
char32_t glyph_unicode(std::uint8_t ch);

// The code page 437 byte whose glyph shows Unicode character u, if any: printable ASCII is
// itself (a blank is 20h, never 00h), the control-code pictures give 01h-1Fh and 7Fh, the
// no-break space FFh.
std::optional<std::uint8_t> unicode_glyph(char32_t u);

}  // namespace pc
