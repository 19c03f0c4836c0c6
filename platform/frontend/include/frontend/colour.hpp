// SPDX-License-Identifier: MIT
// Terminal colour forms: 24-bit, the 256-colour cube and grey ramp, the 16 ANSI colours, or
// none at all (NO_COLOR: the terminal's own default colours throughout).
#pragma once

#include <cstdint>
#include <string>

#include "pc/display.hpp"

namespace frontend {

enum class ColourDepth { TrueColour, Colours256, Colours16, None };

// From the environment's COLORTERM, TERM and NO_COLOR (any may be null): a NO_COLOR that is
// set and not empty gives no colour; else truecolor/24bit give 24-bit colour, a TERM
// containing "256color" the 256 colours, anything else 16.
ColourDepth colour_depth(const char* colorterm, const char* term, const char* no_color = nullptr);

// The xterm 256-colour index (16-255, never the terminal-defined 0-15) nearest to c.
std::uint8_t nearest_256(pc::Rgb c);
// The ANSI colour index 0-15 nearest to c, on the VGA values of those colours.
std::uint8_t nearest_16(pc::Rgb c);

// Appends a non-negative number in decimal.
void append_decimal(std::string& out, int v);

// Appends the SGR parameters (without CSI and 'm') that set the foreground or background
// (without colour: the terminal's default one).
void append_sgr_colour(std::string& out, pc::Rgb c, bool background, ColourDepth depth);

}  // namespace frontend
