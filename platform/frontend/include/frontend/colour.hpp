// Terminal colour forms: 24-bit, the 256-colour cube and grey ramp, or the 16 ANSI colours.
#pragma once

#include <cstdint>
#include <string>

#include "pc/display.hpp"

namespace frontend {

enum class ColourDepth { TrueColour, Colours256, Colours16 };

// From the environment's COLORTERM and TERM (either may be null): truecolor/24bit give
// 24-bit colour, a TERM containing "256color" the 256 colours, anything else 16.
ColourDepth colour_depth(const char* colorterm, const char* term);

// The xterm 256-colour index (16-255, never the terminal-defined 0-15) nearest to c.
std::uint8_t nearest_256(pc::Rgb c);
// The ANSI colour index 0-15 nearest to c, on the VGA values of those colours.
std::uint8_t nearest_16(pc::Rgb c);

// Appends a non-negative number in decimal.
void append_decimal(std::string& out, int v);

// Appends the SGR parameters (without CSI and 'm') that set the foreground or background.
void append_sgr_colour(std::string& out, pc::Rgb c, bool background, ColourDepth depth);

}  // namespace frontend
