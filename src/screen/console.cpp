#include "screen/console.hpp"

#include <algorithm>

#include "error/error.hpp"
#include "machine/machine.hpp"

namespace kelpot {

namespace {

ConsoleState g_console;

constexpr int kWindowTop = 1;
constexpr int kWindowBottom = 24;

std::uint8_t text_attribute(int fg, int bg) {
    int a = (bg & 7) * 16 + (fg & 15);
    if (fg >= 16) a += 128;
    return static_cast<std::uint8_t>(a);
}

pc::Display& display() { return machine().display; }

void write_char(std::uint8_t ch) {
    if (g_console.col == 81) line_end();
    if (g_console.mode == ScreenMode::Text)
        display().set_cell(g_console.row - 1, g_console.col - 1, pc::Cell{ch, g_console.attr});
    else
        display().draw_glyph(g_console.row - 1, g_console.col - 1, ch,
                             static_cast<std::uint8_t>(g_console.fg));
    ++g_console.col;
}

void put(std::string_view text, bool end_line) {
    g_console.used = true;
    const int room = 81 - g_console.col;
    if (static_cast<int>(text.size()) > room && g_console.col != 1) line_end();
    for (char c : text) write_char(static_cast<std::uint8_t>(c));
    if (end_line) line_end();
    sync_hardware_cursor();
}

}  // namespace

const ConsoleState& console() { return g_console; }

void sync_hardware_cursor() {
    display().set_cursor(g_console.row - 1, std::min(g_console.col, 80) - 1);
}

void take_cursor_from_display() {
    g_console.row = display().cursor_row() + 1;
    g_console.col = display().cursor_col() + 1;
}

void line_end() {
    display().mark_line_end();
    g_console.col = 1;
    if (g_console.row == 25) g_console.row = kWindowBottom;
    if (g_console.row < kWindowBottom) {
        ++g_console.row;
        return;
    }
    display().scroll_up(kWindowTop - 1, kWindowBottom - 1,
                        g_console.mode == ScreenMode::Text ? g_console.attr : 0);
}

void start_console() {
    auto& d = display();
    g_console = ConsoleState{};
    g_console.mode = d.mode() == pc::VideoMode::Text ? ScreenMode::Text : ScreenMode::Graphics;
    g_console.start_mode = g_console.mode;
    g_console.row = d.cursor_row() + 1;
    g_console.col = d.cursor_col() + 1;
    d.set_cursor_visible(false);
}

void set_screen_mode(ScreenMode mode) {
    if (mode == g_console.mode) return;
    g_console.used = true;
    display().set_mode(mode == ScreenMode::Text ? pc::VideoMode::Text : pc::VideoMode::Graphics);
    g_console.mode = mode;
    g_console.bg = 0;
    g_console.fg = mode == ScreenMode::Text ? 7 : 15;
    g_console.attr = 7;
    g_console.row = 1;
    g_console.col = 1;
    sync_hardware_cursor();
}

void set_palette_entry(int attribute, long display_colour) {
    if (attribute < 0 || attribute > 15 || display_colour < 0 || display_colour > 63) raise_error(5);
    display().set_palette(attribute, static_cast<std::uint8_t>(display_colour));
}

void set_colours(int foreground, std::optional<int> background) {
    if (g_console.mode == ScreenMode::Text) {
        if (foreground < 0 || foreground > 31) raise_error(5);
        if (background && (*background < 0 || *background > 15)) raise_error(5);
        g_console.fg = foreground;
        if (background) g_console.bg = *background;
        g_console.attr = text_attribute(g_console.fg, g_console.bg);
        return;
    }
    if (foreground < 0 || foreground > 15) raise_error(5);
    if (background && (*background < 0 || *background > 63)) raise_error(5);
    g_console.fg = foreground;
    if (background) display().set_palette(0, static_cast<std::uint8_t>(*background));
}

void clear_screen() {
    g_console.used = true;
    auto& d = display();
    if (g_console.mode == ScreenMode::Text)
        d.clear_rows(0, 24, g_console.attr);
    else
        d.fill_rect(0, 0, pc::kWidth - 1, pc::kHeight - 1, 0);
    g_console.row = 1;
    g_console.col = 1;
    sync_hardware_cursor();
}

void move_cursor(int row, int col) {
    if (row < 1 || row > 25 || col < 1 || col > 80) raise_error(5);
    g_console.row = row;
    g_console.col = col;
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
    if (g_console.mode != g_console.start_mode) {
        d.set_mode(g_console.start_mode == ScreenMode::Text ? pc::VideoMode::Text
                                                            : pc::VideoMode::Graphics);
        g_console.mode = g_console.start_mode;
        g_console.row = 1;
        g_console.col = 1;
        sync_hardware_cursor();
    }
    d.reset_palette();
    d.set_cursor_visible(true);
}

}  // namespace kelpot
