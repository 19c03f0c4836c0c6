// SPDX-License-Identifier: MIT
// A picture of the display model: 640x350 pixels, exact through the palette (graphics) or
// drawn with the PC font in the text colours (text). For tests and documentation.
#pragma once

#include <string>
#include <vector>

#include "pc/display.hpp"

namespace frontend {

// Row-major, kWidth * kHeight colours. Blinking text is drawn in its visible phase.
std::vector<pc::Rgb> snapshot_pixels(const pc::Display& display);

// Writes the snapshot as an 8-bit RGB PNG; false (with errno or the libpng reason lost)
// when the file cannot be written.
bool write_png(const pc::Display& display, const std::string& path);

}  // namespace frontend
