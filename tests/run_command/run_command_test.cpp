#include "host/command.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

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

// Where the program goes on after a command: after the command's output, on a new row when
// the output's last line had no line end (ended as CR LF would end it), and never on row 25.
struct HandBackCase {
    const char* name;
    int row, col;        // where the program's cursor stands before the command
    const char* before;  // written there by the program first
    std::string output;  // what the command prints (the stand-in's escapes)
    std::vector<std::pair<int, std::string>> rows;  // rows that must read so afterwards
    int end_row, end_col;
};

void PrintTo(const HandBackCase& c, std::ostream* os) { *os << c.name; }

const HandBackCase kHandBackCases[] = {
    {"ended_line", 5, 10, "", "ab\\tc\\r\\n", {{5, "         ab     c"}, {6, ""}}, 6, 1},
    {"open_last_line", 5, 10, "", "ab\\tc\\r\\nnext", {{5, "         ab     c"}, {6, "next"}}, 7, 1},
    {"no_output", 5, 1, "abc", "", {{5, "abc"}}, 5, 4},
    {"output_continuing_the_programs_line", 5, 1, "abc", "def", {{5, "abcdef"}}, 6, 1},
    {"one_open_line_on_row_24", 24, 1, "", "only", {{23, "only"}, {24, ""}, {25, ""}}, 24, 1},
    {"open_last_line_on_row_25", 24, 1, "", "first\\r\\nlast",
     {{22, "first"}, {23, "last"}, {24, ""}, {25, ""}}, 24, 1},
    {"ended_last_line_on_row_25", 24, 1, "", "first\\r\\nlast\\r\\n",
     {{22, "first"}, {23, "last"}, {24, ""}, {25, ""}}, 24, 1},
    {"started_on_row_25", 25, 1, "", "bottom", {{23, "bottom"}, {24, ""}, {25, ""}}, 24, 1},
    {"line_feeds_only", 24, 1, "", "a\\nb\\n", {{22, "a"}, {23, " b"}, {24, ""}, {25, ""}}, 24, 1},
    {"carriage_return_last", 24, 1, "", "abc\\r", {{23, "abc"}, {24, ""}, {25, ""}}, 24, 1},
    // A full row wraps to the next one, which ends it: no empty row follows.
    {"full_row", 24, 1, "", std::string(80, 'x'), {{23, std::string(80, 'x')}, {24, ""}, {25, ""}}, 24, 1},
};

class RunCommandHandBack : public RunCommandTest, public ::testing::WithParamInterface<HandBackCase> {};

TEST_P(RunCommandHandBack, ProgramGoesOnAfterTheOutputAndOffRow25) {
    const HandBackCase& c = GetParam();
    move_cursor(c.row, c.col);
    put_text(c.before);
    run_command("print " + c.output);
    for (const auto& [r, text] : c.rows) EXPECT_EQ(row(r), text) << "row " << r;
    EXPECT_EQ(console().row, c.end_row);
    EXPECT_EQ(console().col, c.end_col);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunCommandHandBack, ::testing::ValuesIn(kHandBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Row 25 lies below the text window: a command that leaves the cursor there, at the start
// of a row, is followed by one line end, and row 25 keeps what it shows.
TEST_F(RunCommandTest, RowTwentyFiveGetsALineEndAfterTheCommand) {
    move_cursor(24, 1);
    put_text("keep");
    move_cursor(25, 1);
    put_text("program's");
    move_cursor(25, 1);
    run_command("print");
    EXPECT_EQ(row(23), "keep");
    EXPECT_EQ(row(25), "program's");
    EXPECT_EQ(console().row, 24);
    EXPECT_EQ(console().col, 1);
}

}  // namespace
}  // namespace kelpot
