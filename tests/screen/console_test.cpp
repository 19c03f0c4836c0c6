// SPDX-License-Identifier: MIT
#include "screen/console.hpp"

#include <gtest/gtest.h>

#include <string>

#include "error/error.hpp"
#include "support/test_machine.hpp"

namespace kelpot {
namespace {

using testing::TestMachine;

class ConsoleTest : public ::testing::Test {
  protected:
    ConsoleTest() { start_console(); }

    std::string row_text(int row) const {
        std::string s;
        for (int c = 0; c < pc::kCols; ++c)
            s += static_cast<char>(tm.machine->display.cell(row - 1, c).ch);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    pc::Cell cell(int row, int col) const { return tm.machine->display.cell(row - 1, col - 1); }
    void expect_error(int number, auto&& op) {
        try {
            op();
            ADD_FAILURE() << "no error raised";
        } catch (const BasicError& e) {
            EXPECT_EQ(e.number, number);
        }
    }

    TestMachine tm;
};

TEST_F(ConsoleTest, LineOnRow24ScrollsTheWindowAndKeepsRow25) {
    move_cursor(1, 1);
    put_text("first");
    move_cursor(25, 1);
    put_text("status");
    move_cursor(24, 1);
    put_line("last");
    EXPECT_EQ(row_text(23), "last");
    EXPECT_EQ(row_text(24), "");
    EXPECT_EQ(row_text(25), "status");
    EXPECT_EQ(row_text(1), "");  // "first" scrolled away
    EXPECT_EQ(console().row, 24);
    EXPECT_EQ(console().col, 1);
}

TEST_F(ConsoleTest, LineOnRow25WritesThereThenScrollsRows1To24) {
    move_cursor(24, 1);
    put_text("above");
    move_cursor(25, 1);
    put_line("bottom");
    EXPECT_EQ(row_text(25), "bottom");
    EXPECT_EQ(row_text(23), "above");
    EXPECT_EQ(console().row, 24);
    EXPECT_EQ(console().col, 1);
}

TEST_F(ConsoleTest, EightyCharactersThenLineEndLeavesNoEmptyRow) {
    move_cursor(3, 1);
    put_text(std::string(80, 'x'));
    EXPECT_EQ(console().col, 81);  // pending wrap
    EXPECT_EQ(console().row, 3);
    line_end();
    EXPECT_EQ(console().row, 4);
    EXPECT_EQ(console().col, 1);
    put_line(std::string(80, 'y'));
    EXPECT_EQ(console().row, 5);
    EXPECT_EQ(row_text(4), std::string(80, 'y'));
}

TEST_F(ConsoleTest, TextThatDoesNotFitStartsOnTheNextRow) {
    struct Case {
        std::size_t length;
        int start_row, start_col;  // where its first character lands
    } cases[] = {{12, 6, 1}, {11, 5, 70}, {1, 5, 70}};
    for (const auto& c : cases) {
        clear_screen();
        move_cursor(5, 70);
        put_text(std::string(c.length, 'a'));
        EXPECT_EQ(cell(c.start_row, c.start_col).ch, 'a') << c.length;
        if (c.start_col > 1) {
            EXPECT_EQ(cell(c.start_row, c.start_col - 1).ch, ' ');
        }
    }
}

TEST_F(ConsoleTest, EightyOneCharactersFromColumnOneWrapOnce) {
    move_cursor(2, 1);
    put_text(std::string(80, 'a') + "b");
    EXPECT_EQ(row_text(2), std::string(80, 'a'));
    EXPECT_EQ(row_text(3), "b");
    EXPECT_EQ(console().row, 3);
    EXPECT_EQ(console().col, 2);
}

TEST_F(ConsoleTest, MoveCursorLimits) {
    move_cursor(25, 1);
    move_cursor(24, 80);
    for (auto [r, c] : {std::pair{26, 1}, {0, 1}, {1, 0}, {1, 81}}) {
        expect_error(5, [&] { move_cursor(r, c); });
        EXPECT_EQ(console().row, 24);
        EXPECT_EQ(console().col, 80);
    }
}

TEST_F(ConsoleTest, InvalidColoursRaise5AndChangeNothing) {
    set_colours(14, 1);
    expect_error(5, [] { set_colours(32); });
    expect_error(5, [] { set_colours(3, 16); });
    expect_error(5, [] { set_palette_entry(16, 0); });
    expect_error(5, [] { set_palette_entry(8, 64); });
    EXPECT_EQ(console().attr, 0x1E);
    set_screen_mode(ScreenMode::Graphics);
    expect_error(5, [] { set_colours(16); });
    expect_error(5, [] { set_colours(8, 64); });
}

TEST_F(ConsoleTest, TextAttributes) {
    struct Case {
        int fg, bg;
        std::uint8_t attr;
    } cases[] = {{7, 0, 0x07}, {14, 3, 0x3E}, {16 + 4, 1, 0x94}, {15, 9, 0x1F}};
    for (const auto& c : cases) {
        set_colours(c.fg, c.bg);
        put_text("x");
        EXPECT_EQ(console().attr, c.attr);
        EXPECT_EQ(cell(console().row, console().col - 1).attr, c.attr);
    }
    clear_screen();
    EXPECT_EQ(cell(25, 80).attr, 0x1F);  // cleared rows take the current attribute
}

TEST_F(ConsoleTest, GraphicsPaletteAndBackground) {
    auto& d = tm.machine->display;
    set_screen_mode(ScreenMode::Graphics);
    EXPECT_EQ(d.pixel(100, 100), 0);
    EXPECT_EQ(d.palette(0), 0);  // black in the default palette
    set_palette_entry(8, 0);
    EXPECT_EQ(d.palette(8), 0);
    set_colours(8, 3);
    EXPECT_EQ(d.palette(0), 3);  // every pixel 0 now shows cyan
    EXPECT_EQ(console().fg, 8);
    set_screen_mode(ScreenMode::Text);
    EXPECT_EQ(d.palette(8), 56);  // back to dark grey
}

TEST_F(ConsoleTest, TextOnTheGraphicsScreenIsOpaque) {
    auto& d = tm.machine->display;
    set_screen_mode(ScreenMode::Graphics);
    d.fill_rect(0, 30, 639, 30, 14);  // a line through row 3
    set_colours(8, 3);
    move_cursor(3, 5);
    put_text(" ");
    for (int x = 32; x < 40; ++x) EXPECT_EQ(d.pixel(x, 30), 0) << x;  // blank cell wipes it
    EXPECT_EQ(d.pixel(40, 30), 14);
    EXPECT_EQ(d.pixel(31, 30), 14);
}

TEST_F(ConsoleTest, ModeSwitchToTheCurrentModeChangesNothing) {
    set_colours(10, 1);
    move_cursor(7, 7);
    put_text("keep");
    set_screen_mode(ScreenMode::Text);
    EXPECT_EQ(row_text(7), "      keep");
    EXPECT_EQ(console().attr, 0x1A);
    EXPECT_EQ(console().col, 11);
}

TEST_F(ConsoleTest, PollKey) {
    EXPECT_EQ(poll_key(), "");
    tm.machine->keyboard.press({pc::Key{'y', 21}});
    tm.machine->keyboard.press({pc::Key{0, 59}});
    tm.machine->keyboard.press({pc::Key{3, 46}});
    EXPECT_EQ(poll_key(), "y");
    EXPECT_EQ(poll_key(), std::string({'\0', char(59)}));
    EXPECT_EQ(poll_key(), "\x03");
    EXPECT_EQ(poll_key(), "");
}

TEST_F(ConsoleTest, RestoreStartScreen) {
    auto& d = tm.machine->display;
    put_text("text");
    set_screen_mode(ScreenMode::Graphics);
    set_palette_entry(8, 0);
    restore_start_screen();
    EXPECT_EQ(d.mode(), pc::VideoMode::Text);
    EXPECT_EQ(d.palette(8), 56);
    EXPECT_TRUE(d.cursor_visible());
    EXPECT_EQ(row_text(1), "");
}

}  // namespace
}  // namespace kelpot
