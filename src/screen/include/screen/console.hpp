// SPDX-License-Identifier: MIT
// The console services every stage writes to: two screen modes, palette, colours, cursor,
// text output with the 24-row scrolling window, and the key poll. Positions are 1-based.
// Invalid arguments raise Error::illegal_function_call and leave the console as it was. The
// console's state is the current run's, made with its defaults when the run first uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelpot {

enum class ScreenMode { Text, Graphics };

struct ConsoleState {
    ScreenMode mode = ScreenMode::Text;
    int row = 1;
    int col = 1;  // 81: the pending wrap after a character in column 80
    int fg = 7;
    int bg = 0;
    std::uint8_t attr = 7;
    bool used = false;  // set once the program has written to the screen
    ScreenMode start_mode = ScreenMode::Text;
};

const ConsoleState& console();

void start_console();
void set_screen_mode(ScreenMode mode);
void set_palette_entry(int attribute, long display_colour);
void set_colours(int foreground, std::optional<int> background = std::nullopt);
void clear_screen();
void move_cursor(int row, int col);
void put_text(std::string_view text);
void put_line(std::string_view text);
// "" when no key waits; one character; or "\0" + extended code for keys without one.
std::string poll_key();
void restore_start_screen();

// The line end of the text window (also used after a child leaves the cursor on row 25).
void line_end();

// The hardware cursor follows the program's output position; these hand it to a child
// and take it back.
void sync_hardware_cursor();
void take_cursor_from_display();

}  // namespace kelpot
