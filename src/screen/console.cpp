// SPDX-License-Identifier: MIT
// The console services on the emulated PC, on the console state the current run holds for
// the screen.
#include "screen/console.hpp"

#include <algorithm>

#include "error/error.hpp"
#include "machine/machine.hpp"
#include "run/run.hpp"

namespace kelpot {

namespace {

ConsoleState& con() { return made(run().console); }

constexpr int kWindowTop = 1;
constexpr int kWindowBottom = 24;

std::uint8_t text_attribute(int fg, int bg) {
    int a = (bg & 7) * 16 + (fg & 15);
    if (fg >= 16) a += 128;
    return static_cast<std::uint8_t>(a);
}

pc::Display& display() { return machine().display; }

void write_char(std::uint8_t ch) {
    if (con().col == 81) line_end();
    if (con().mode == ScreenMode::Text)
        display().set_cell(con().row - 1, con().col - 1, pc::Cell{ch, con().attr});
    else
        display().draw_glyph(con().row - 1, con().col - 1, ch, static_cast<std::uint8_t>(con().fg));
    ++con().col;
}

void put(std::string_view text, bool end_line) {
    con().used = true;
    const int room = 81 - con().col;
    if (static_cast<int>(text.size()) > room && con().col != 1) line_end();
    for (char c : text) write_char(static_cast<std::uint8_t>(c));
    if (end_line) line_end();
    sync_hardware_cursor();
}

}  // namespace

const ConsoleState& console() { return con(); }

void sync_hardware_cursor() { display().set_cursor(con().row - 1, std::min(con().col, 80) - 1); }

void take_cursor_from_display() {
    con().row = display().cursor_row() + 1;
    con().col = display().cursor_col() + 1;
}

void line_end() {
    display().mark_line_end();
    con().col = 1;
    if (con().row == 25) con().row = kWindowBottom;
    if (con().row < kWindowBottom) {
        ++con().row;
        return;
    }
    display().scroll_up(kWindowTop - 1, kWindowBottom - 1,
                        con().mode == ScreenMode::Text ? con().attr : 0);
}

void start_console() {
    auto& d = display();
    con() = ConsoleState{};
    con().mode = d.mode() == pc::VideoMode::Text ? ScreenMode::Text : ScreenMode::Graphics;
    con().start_mode = con().mode;
    con().row = d.cursor_row() + 1;
    con().col = d.cursor_col() + 1;
    d.set_cursor_visible(false);
}

void set_screen_mode(ScreenMode mode) {
    if (mode == con().mode) return;
    con().used = true;
    // What the old screen shows last is on the terminal before the new one replaces it (a
    // frame held back for the display rate would otherwise never be seen).
    machine().present_owed();
    display().set_mode(mode == ScreenMode::Text ? pc::VideoMode::Text : pc::VideoMode::Graphics);
    con().mode = mode;
    con().bg = 0;
    con().fg = mode == ScreenMode::Text ? 7 : 15;
    con().attr = 7;
    con().row = 1;
    con().col = 1;
    sync_hardware_cursor();
}

void set_palette_entry(int attribute, long display_colour) {
    if (attribute < 0 || attribute > 15 || display_colour < 0 || display_colour > 63)
        raise_error(Error::illegal_function_call);
    display().set_palette(attribute, static_cast<std::uint8_t>(display_colour));
}

void set_colours(int foreground, std::optional<int> background) {
    if (con().mode == ScreenMode::Text) {
        if (foreground < 0 || foreground > 31) raise_error(Error::illegal_function_call);
        if (background && (*background < 0 || *background > 15))
            raise_error(Error::illegal_function_call);
        con().fg = foreground;
        if (background) con().bg = *background;
        con().attr = text_attribute(con().fg, con().bg);
        return;
    }
    if (foreground < 0 || foreground > 15) raise_error(Error::illegal_function_call);
    if (background && (*background < 0 || *background > 63))
        raise_error(Error::illegal_function_call);
    con().fg = foreground;
    if (background) display().set_palette(0, static_cast<std::uint8_t>(*background));
}

void clear_screen() {
    con().used = true;
    auto& d = display();
    if (con().mode == ScreenMode::Text)
        d.clear_rows(0, 24, con().attr);
    else
        d.fill_rect(0, 0, pc::kWidth - 1, pc::kHeight - 1, 0);
    con().row = 1;
    con().col = 1;
    sync_hardware_cursor();
}

void move_cursor(int row, int col) {
    if (row < 1 || row > 25 || col < 1 || col > 80) raise_error(Error::illegal_function_call);
    con().row = row;
    con().col = col;
    sync_hardware_cursor();
}

void put_text(std::string_view text) { put(text, false); }
void put_line(std::string_view text) { put(text, true); }

std::string poll_key() {
    auto& m = machine();
    m.poll_for_key();
    while (auto k = m.keyboard.take()) {
        if (k->ch != 0) return std::string(1, static_cast<char>(k->ch));
        if (k->scan != 0) return std::string{'\0', static_cast<char>(k->scan)};
        // A key without a character and without a known code is dropped.
    }
    return {};
}

void restore_start_screen() {
    auto& d = display();
    if (con().mode != con().start_mode) {
        d.set_mode(con().start_mode == ScreenMode::Text ? pc::VideoMode::Text
                                                        : pc::VideoMode::Graphics);
        con().mode = con().start_mode;
        con().row = 1;
        con().col = 1;
        sync_hardware_cursor();
    }
    d.reset_palette();
    d.set_cursor_visible(true);
}

}  // namespace kelpot
