// SPDX-License-Identifier: MIT
// Drawing on the 640x350 graphics screen.
#pragma once

namespace kelpot {

// Clipped to the screen; corners in any order. Colours above 15 draw as 15.
void draw_line(int x1, int y1, int x2, int y2, int colour);
void draw_box(int x1, int y1, int x2, int y2, int colour);
void fill_box(int x1, int y1, int x2, int y2, int colour);

}  // namespace kelpot
