#include "host/command.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <string>

#include "child_lines.hpp"

#include "error/error.hpp"
#include "screen/console.hpp"
#include "support/test_machine.hpp"

namespace kelpot {
namespace {

using testing::TestMachine;

const std::string kFake = KELPOT_BINARY_DIR "/tests/fake_interpreter";

class RunCommandTest : public ::testing::Test {
protected:
    RunCommandTest() {
        ::setenv("COMSPEC", kFake.c_str(), 1);
        start_console();
    }
    ~RunCommandTest() override { ::unsetenv("COMSPEC"); }

    std::string row(int r) const { return testing::text_row(tm.machine->display, r); }
    TestMachine tm;
};

// The teletype rules, written out plainly, as the oracle for a long run of output.
struct Teletype {
    std::array<std::array<char, 80>, 25> cells;
    int row = 0, col = 0;
    Teletype() {
        for (auto& r : cells) r.fill(' ');
    }
    void line_feed() {
        if (row < 24) {
            ++row;
            return;
        }
        for (int r = 0; r < 24; ++r) cells[r] = cells[r + 1];
        cells[24].fill(' ');
    }
    void put(char c) {
        if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            line_feed();
        } else if (c == '\b') {
            if (col > 0) --col;
        } else if (c == '\t') {
            do put(' ');
            while (col % 8 != 0);
        } else if (c != '\a') {
            cells[row][col] = c;
            if (++col == 80) {
                col = 0;
                line_feed();
            }
        }
    }
    std::string row_text(int r) const {
        std::string s(cells[r - 1].begin(), cells[r - 1].end());
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

TEST_F(RunCommandTest, FiveThousandLinesLandAsTheTeletypeRulesSay) {
    move_cursor(3, 1);
    put_text("before");
    Teletype expect;
    for (char c : std::string("before")) expect.put(c);
    expect.row = 2;
    expect.col = 6;
    for (int r = 0; r < 25; ++r) expect.cells[r].fill(' ');
    for (int i = 0; i < 6; ++i) expect.cells[2][i] = "before"[i];
    for (int i = 0; i < 5000; ++i)
        for (char c : line_for(i)) expect.put(c);
    run_command("lines 5000");
    // The output ends with a line end on row 25, so the program's line end follows there:
    // the text window, rows 1 to 24, scrolls once more and row 25 stays.
    for (int r = 0; r < 23; ++r) expect.cells[r] = expect.cells[r + 1];
    expect.cells[23].fill(' ');
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), expect.row_text(r)) << "row " << r;
    EXPECT_EQ(console().col, 1);
    EXPECT_EQ(console().row, 24);
    EXPECT_FALSE(tm.machine->display.cursor_visible());
}

TEST_F(RunCommandTest, OutputStartsAtTheCursorAndTheProgramContinuesAfterIt) {
    move_cursor(5, 10);
    run_command("print ab\\tc\\r\\nnext");
    EXPECT_EQ(row(5), "         ab     c");
    EXPECT_EQ(row(6), "next");
    EXPECT_EQ(console().row, 6);
    EXPECT_EQ(console().col, 5);
    put_text("!");
    EXPECT_EQ(row(6), "next!");
}

TEST_F(RunCommandTest, TextModeKeepsEachCellsAttribute) {
    set_colours(14, 1);
    clear_screen();
    set_colours(10);
    run_command("print x");
    EXPECT_EQ(tm.machine->display.cell(0, 0).attr, 0x1E);  // the cell's, not the current one
}

TEST_F(RunCommandTest, LengthLimit) {
    run_command("print " + std::string(118, 'a'));  // 124 characters
    EXPECT_EQ(row(1), std::string(80, 'a'));
    try {
        run_command("print " + std::string(119, 'a'));
        ADD_FAILURE() << "125 characters ran";
    } catch (const BasicError& e) {
        EXPECT_EQ(e.number, 5);
    }
}

TEST_F(RunCommandTest, ArgumentsAreSlashCAndTheLine) {
    run_command("args  two  blanks");
    EXPECT_EQ(row(2), "/C");
    EXPECT_EQ(row(3), "args  two  blanks");
}

TEST_F(RunCommandTest, InterpreterThatCannotStartRaises5) {
    ::setenv("COMSPEC", "/nonexistent/command", 1);
    try {
        run_command("dir");
        ADD_FAILURE() << "no error";
    } catch (const BasicError& e) {
        EXPECT_EQ(e.number, 5);
    }
    EXPECT_FALSE(tm.machine->display.cursor_visible());
}

// The bundled interpreter says that it has no such program; for kelpot the command simply ran.
TEST_F(RunCommandTest, AProgramThatDoesNotExistStillReturns) {
    ::setenv("COMSPEC", COMMAND_BIN, 1);
    move_cursor(3, 1);
    run_command("NOSUCHPR -e GAMES FILE_ID.DIZ > NUL");
    EXPECT_EQ(row(3), "Bad command or file name");
    EXPECT_EQ(console().row, 4);
    EXPECT_EQ(console().col, 1);
}

TEST_F(RunCommandTest, ComspecIsTheFirstEntryInCapitals) {
    ::unsetenv("COMSPEC");
    ::setenv("comspec", kFake.c_str(), 1);  // not seen
    EXPECT_NE(interpreter_path(), kFake);
    EXPECT_TRUE(interpreter_path().ends_with("/" KELPOT_COMMAND_FROM_BINDIR)) << interpreter_path();
    ::unsetenv("comspec");
    ::setenv("COMSPEC", kFake.c_str(), 1);
    EXPECT_EQ(interpreter_path(), kFake);
}

TEST_F(RunCommandTest, KeysTheChildNeverReadComeBackInOrder) {
    tm.machine->keyboard.press(pc::KeyPress{pc::Key{'q', 16}, 0, false, false});  // before: stays
    for (pc::Key k : {pc::Key{'a', 30}, pc::Key{'b', 48}, pc::Key{0, 59}, pc::Key{13, 28}})
        tm.frontend->events.push_back({tm.clock->now(), pc::KeyPress{k, 0, false, false}});
    run_command("sleep 200");
    std::string got;
    while (auto k = tm.machine->keyboard.take()) got += k->ch ? std::string(1, char(k->ch)) : "<" + std::to_string(k->scan) + ">";
    EXPECT_EQ(got, "qab<59>\r");
}

TEST_F(RunCommandTest, KeysWaitingInTheBufferAreTheChildsInputFirst) {
    for (pc::Key k : {pc::Key{'x', 45}, pc::Key{'y', 21}}) tm.machine->keyboard.push_back(k);
    move_cursor(2, 1);
    run_command("read 1");
    EXPECT_EQ(row(2), "got:x");
    std::string rest;
    while (auto k = tm.machine->keyboard.take()) rest += char(k->ch);
    EXPECT_EQ(rest, "y") << "what the child left unread comes back";
}

TEST_F(RunCommandTest, RowTwentyFiveGetsALineEndAfterTheCommand) {
    move_cursor(24, 1);
    put_text("keep");
    move_cursor(25, 1);
    run_command("print bottom");
    EXPECT_EQ(row(25), "bottom");
    EXPECT_EQ(row(23), "keep");
    EXPECT_EQ(console().row, 24);
    EXPECT_EQ(console().col, 1);
}

}  // namespace
}  // namespace kelpot
