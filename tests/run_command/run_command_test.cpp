// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <filesystem>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "child_lines.hpp"
#include "control/runner.hpp"
#include "error/error.hpp"
#include "host/command.hpp"
#include "host/command_state.hpp"
#include "pc/console_device.hpp"
#include "run/run.hpp"
#include "screen/console.hpp"
#include "support/ansi_reference.hpp"
#include "support/stage_fixture.hpp"
#include "support/test_machine.hpp"

namespace kelpot {
namespace {

using testing::TestMachine;

const std::string kFake = KELPOT_BINARY_DIR "/tests/fake_interpreter";
const std::string kPkunzipDir = std::filesystem::path(PKUNZIP_BIN).parent_path().string();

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

// What a run opens for its commands (the in-memory console file of a line run inside kelpot,
// the pseudo-terminal of a child) is closed when the run goes.
TEST(RunCommandDescriptors, GoWithTheRun) {
    testing::ScratchDir dir("kelpot-descriptors");
    const auto open_descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    ::unsetenv("COMSPEC");
    const auto before = open_descriptors();
    {
        TestMachine tm;
        start_console();
        run_command("del NOSUCH.X");
        ::setenv("COMSPEC", kFake.c_str(), 1);
        run_command("");
        ::unsetenv("COMSPEC");
        ASSERT_TRUE(command_state().console_file);
        ASSERT_TRUE(command_state().pty);
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(RunCommandTest, KeysTheChildNeverReadComeBackInOrder) {
    tm.machine->keyboard.press(pc::KeyPress{pc::Key{'q', 16}, 0, false, false});  // before: stays
    for (pc::Key k : {pc::Key{'a', 30}, pc::Key{'b', 48}, pc::Key{0, 59}, pc::Key{13, 28}})
        tm.frontend->events.push_back({tm.clock->now(), pc::KeyPress{k, 0, false, false}});
    run_command("sleep 200");
    std::string got;
    while (auto k = tm.machine->keyboard.take())
        got += k->ch ? std::string(1, char(k->ch)) : "<" + std::to_string(k->scan) + ">";
    EXPECT_EQ(got, "qab<59>\r");
}

// An Esc pressed before a command starts is the program's: the trap catches it before the
// keyboard is handed to the command, and the run is cancelled at the next statement.
TEST_F(RunCommandTest, AnEscPressedBeforeTheCommandStartsCancels) {
    install_keyboard_hook();
    define_cancel_key();
    bool cancelled = false;
    register_cancel_handler([&] { cancelled = true; });
    enable_cancel_key();
    tm.key_at(tm.clock->now(), pc::Key{27, pc::code_of(pc::ScanCode::Esc)});
    tm.key_at(tm.clock->now(), pc::Key{'x', 45});
    // Should both keys go astray, this one later ends the command's wait.
    tm.key_at(tm.clock->now() + std::chrono::seconds(5), pc::Key{'z', 44});
    move_cursor(2, 1);
    run_command("read 1");
    statement_boundary();
    EXPECT_TRUE(cancelled) << "the Esc was handed to the command";
    EXPECT_EQ(row(2), "got:x") << "the command reads the key after the Esc";
    remove_keyboard_hook();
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
    {"open_last_line",
     5,
     10,
     "",
     "ab\\tc\\r\\nnext",
     {{5, "         ab     c"}, {6, "next"}},
     7,
     1},
    {"no_output", 5, 1, "abc", "", {{5, "abc"}}, 5, 4},
    {"output_continuing_the_programs_line", 5, 1, "abc", "def", {{5, "abcdef"}}, 6, 1},
    {"one_open_line_on_row_24", 24, 1, "", "only", {{23, "only"}, {24, ""}, {25, ""}}, 24, 1},
    {"open_last_line_on_row_25",
     24,
     1,
     "",
     "first\\r\\nlast",
     {{22, "first"}, {23, "last"}, {24, ""}, {25, ""}},
     24,
     1},
    {"ended_last_line_on_row_25",
     24,
     1,
     "",
     "first\\r\\nlast\\r\\n",
     {{22, "first"}, {23, "last"}, {24, ""}, {25, ""}},
     24,
     1},
    {"started_on_row_25", 25, 1, "", "bottom", {{23, "bottom"}, {24, ""}, {25, ""}}, 24, 1},
    {"line_feeds_only", 24, 1, "", "a\\nb\\n", {{22, "a"}, {23, " b"}, {24, ""}, {25, ""}}, 24, 1},
    {"carriage_return_last", 24, 1, "", "abc\\r", {{23, "abc"}, {24, ""}, {25, ""}}, 24, 1},
    // A full row wraps to the next one, which ends it: no empty row follows.
    {"full_row",
     24,
     1,
     "",
     std::string(80, 'x'),
     {{23, std::string(80, 'x')}, {24, ""}, {25, ""}},
     24,
     1},
};

class RunCommandHandBack : public RunCommandTest,
                           public ::testing::WithParamInterface<HandBackCase> {};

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

// Without COMSPEC, lines of the bundled interpreter that need no console run on its code
// inside kelpot. The screen (every cell, the cursor) and the folder afterwards are exactly
// those that the interpreter run as a child leaves.
struct InsideCase {
    const char* name;
    std::vector<std::string> lines;                          // run one after the other
    std::vector<std::pair<std::string, std::string>> files;  // made before the line runs
    int row;                                                 // where the program stands
};

void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }

std::string numbered_lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + " of the text\r\n";
    return s;
}

// A ZIP archive of stored members, as the smallest archiver would write it.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string local, central;
    auto u16 = [](std::string& s, unsigned v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    };
    auto u32 = [&u16](std::string& s, unsigned long v) {
        u16(s, static_cast<unsigned>(v & 0xFFFF));
        u16(s, static_cast<unsigned>((v >> 16) & 0xFFFF));
    };
    for (const auto& [name, data] : members) {
        const unsigned long crc =
            ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        const auto offset = local.size();
        u32(local, 0x04034b50);
        u16(local, 10), u16(local, 0), u16(local, 0), u16(local, 0), u16(local, 0x5821);
        u32(local, crc), u32(local, data.size()), u32(local, data.size());
        u16(local, static_cast<unsigned>(name.size())), u16(local, 0);
        local += name + data;
        u32(central, 0x02014b50);
        u16(central, 20), u16(central, 10), u16(central, 0), u16(central, 0), u16(central, 0);
        u16(central, 0x5821), u32(central, crc), u32(central, data.size());
        u32(central, data.size()), u16(central, static_cast<unsigned>(name.size()));
        u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0), u32(central, 0);
        u32(central, offset);
        central += name;
    }
    std::string end;
    u32(end, 0x06054b50), u16(end, 0), u16(end, 0);
    u16(end, static_cast<unsigned>(members.size())),
        u16(end, static_cast<unsigned>(members.size()));
    u32(end, central.size()), u32(end, local.size()), u16(end, 0);
    return local + central + end;
}

const std::string kDescribed = stored_zip({{"FILE_ID.DIZ", "A game\r\nof two lines\r\n"}});

const InsideCase kInsideCases[] = {
    {"type", {"type file_id.diz"}, {{"FILE_ID.DIZ", "one\r\ntwo\r\n"}}, 24},
    {"type_without_last_line_end",
     {"type file_id.diz"},
     {{"FILE_ID.DIZ", "short\r\n" + std::string(79, 'w')}},
     24},
    {"type_full_rows",
     {"type file_id.diz"},
     {{"FILE_ID.DIZ", std::string(160, 'x') + "\r\n" + std::string(80, 'y')}},
     24},
    {"type_scrolling_the_whole_screen", {"type A.TXT"}, {{"A.TXT", numbered_lines(40)}}, 3},
    {"type_up_to_the_end_mark", {"type A.TXT"}, {{"A.TXT", "before\r\n\x1a after"}}, 10},
    {"type_controls", {"type A.TXT"}, {{"A.TXT", "a\tb\bc\a\rd\ne\r\n"}}, 24},
    {"type_missing", {"type NOSUCH.TXT"}, {}, 24},
    {"type_folder", {"type SUB"}, {{"SUB/", ""}}, 24},
    {"type_without_name", {"type"}, {}, 25},
    {"rename", {"REN FILE_ID.DIZ GAMES.DIZ"}, {{"FILE_ID.DIZ", "x\r\n"}}, 24},
    {"rename_onto_a_file",
     {"REN FILE_ID.DIZ GAMES.DIZ"},
     {{"FILE_ID.DIZ", "x\r\n"}, {"GAMES.DIZ", "old\r\n"}},
     24},
    {"rename_missing", {"REN FILE_ID.DIZ GAMES.DIZ"}, {}, 24},
    {"delete", {"del KELPOT.ERR"}, {{"KELPOT.ERR", "log\r\n"}}, 24},
    {"delete_missing", {"del TARNEL.SEQ"}, {}, 25},
    {"delete_folder",
     {"del FILE_ID.DIZ"},
     {{"FILE_ID.DIZ/", ""}, {"FILE_ID.DIZ/KEEP.TXT", "mine"}},
     24},
    {"help", {"TYPE /?"}, {}, 1},
    {"shorter_output_after_a_longer",
     {"type A.TXT", "REN A.TXT C.TXT", "type B.TXT"},
     {{"A.TXT", numbered_lines(3)}, {"B.TXT", "b"}},
     24},
    // A lone program is started on the console by kelpot itself.
    {"program", {"echo one two"}, {}, 24},
    {"program_to_nul", {"ECHO gone > NUL"}, {}, 24},
    {"program_to_a_file", {"echo kept > OUT.TXT", "echo more >> OUT.TXT"}, {}, 24},
    {"program_from_a_file", {"cat < A.TXT"}, {{"A.TXT", numbered_lines(30)}}, 5},
    {"program_on_standard_error", {"ls NOSUCH.TXT"}, {}, 24},
    {"program_not_found", {"NOSUCHPR -e GAMES FILE_ID.DIZ > NUL"}, {}, 24},
    {"program_redirection_that_fails", {"echo x > NODIR\\X.TXT"}, {}, 24},
    // The bundled extractor runs inside kelpot: the same files, the same lines on the screen.
    {"extractor", {"PKUNZIP -e GAMES FILE_ID.DIZ > NUL"}, {{"GAMES.ZIP", kDescribed}}, 24},
    {"extractor_progress", {"PKUNZIP -e GAMES FILE_ID.DIZ"}, {{"GAMES.ZIP", kDescribed}}, 24},
    {"extractor_member_missing",
     {"PKUNZIP -e GAMES FILE_ID.DIZ > NUL"},
     {{"GAMES.ZIP", stored_zip({{"README.TXT", "x"}})}},
     24},
    {"extractor_zipfile_missing", {"PKUNZIP -e GAMES FILE_ID.DIZ > NUL"}, {}, 24},
    {"extractor_not_a_zip", {"PKUNZIP -e GAMES FILE_ID.DIZ > NUL"}, {{"GAMES.ZIP", "junk"}}, 24},
    {"extractor_case_twin_in_the_way",
     {"PKUNZIP -e GAMES FILE_ID.DIZ > NUL"},
     {{"GAMES.ZIP", kDescribed}, {"file_id.diz", "mine"}},
     24},
    {"extractor_alias",
     {"PKUNZIP -e LONGGA~1 FILE_ID.DIZ > NUL", "PKUNZIP -e LONGGA~2 FILE_ID.DIZ"},
     {{"Long games one.zip", kDescribed}, {"Long games two.zip", kDescribed}},
     24},
    {"extractor_bad_option", {"PKUNZIP -x GAMES"}, {}, 3},
};

class RunCommandInside : public ::testing::TestWithParam<InsideCase> {
  protected:
    struct Outcome {
        std::vector<pc::Cell> cells;
        int row = 0, col = 0;
        bool cursor_visible = false;
        std::map<std::string, std::string> folder;
        bool child_started = false;
    };

    // Runs the case in a fresh folder on a fresh machine, with COMSPEC as given.
    static Outcome run(const InsideCase& c, const char* comspec) {
        testing::ScratchDir dir("kelpot-inside");
        for (const auto& [name, bytes] : c.files) {
            if (name.back() == '/')
                std::filesystem::create_directory(name.substr(0, name.size() - 1));
            else
                testing::write_file(name, bytes);
        }
        if (comspec)
            ::setenv("COMSPEC", comspec, 1);
        else
            ::unsetenv("COMSPEC");
        const std::string old_path = ::getenv("PATH") ? ::getenv("PATH") : "";
        ::setenv("PATH", (kPkunzipDir + ":/usr/bin:/bin").c_str(), 1);
        TestMachine tm;
        kelpot::command_state().cache.bundled_extractor_path = PKUNZIP_BIN;
        start_console();
        set_colours(14, 1);
        clear_screen();
        for (int r = 1; r <= 24; ++r) {
            move_cursor(r, 1);
            put_text("screen row " + std::to_string(r));
        }
        move_cursor(c.row, 1);
        set_colours(11);
        for (const std::string& line : c.lines) run_command(line);
        ::unsetenv("COMSPEC");
        ::setenv("PATH", old_path.c_str(), 1);
        Outcome o;
        o.child_started = static_cast<bool>(kelpot::command_state().pty);
        for (int r = 0; r < pc::kRows; ++r)
            for (int col = 0; col < pc::kCols; ++col)
                o.cells.push_back(tm.machine->display.cell(r, col));
        o.row = console().row;
        o.col = console().col;
        o.cursor_visible = tm.machine->display.cursor_visible();
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            o.folder[std::filesystem::relative(e.path(), dir.path())] =
                e.is_directory() ? "<folder>" : testing::read_file(e.path());
        return o;
    }
};

TEST_P(RunCommandInside, GivesTheScreenAndFolderOfTheChild) {
    const InsideCase& c = GetParam();
    const Outcome child = run(c, COMMAND_BIN);
    const Outcome inside = run(c, nullptr);
    for (int r = 0; r < pc::kRows; ++r) {
        std::string want, got;
        for (int col = 0; col < pc::kCols; ++col) {
            const std::size_t i = static_cast<std::size_t>(r * pc::kCols + col);
            want += static_cast<char>(child.cells[i].ch);
            got += static_cast<char>(inside.cells[i].ch);
            EXPECT_EQ(inside.cells[i].attr, child.cells[i].attr)
                << "row " << r + 1 << " column " << col + 1;
        }
        EXPECT_EQ(got, want) << "row " << r + 1;
    }
    EXPECT_EQ(inside.row, child.row);
    EXPECT_EQ(inside.col, child.col);
    EXPECT_EQ(inside.cursor_visible, child.cursor_visible);
    EXPECT_EQ(inside.folder, child.folder);
    // Built-ins and the bundled extractor start nothing.
    if (std::string_view(c.name).substr(0, 7) != "program") {
        EXPECT_FALSE(inside.child_started);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, RunCommandInside, ::testing::ValuesIn(kInsideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A front end that fails while a child runs: the wait for the child throws.
class FailingFrontEnd final : public frontend::FrontEnd {
  public:
    void present(const pc::Display&, pc::Nanos, bool) override {
        if (fail_during_child && command_state().capturing_program_output)
            throw std::runtime_error("the front end failed");
    }
    void read_input(pc::Nanos, std::vector<pc::KeyPress>&) override {}
    void input_timeout(pc::Nanos, std::vector<pc::KeyPress>&) override {}
    void restore() override {}
    bool fail_during_child = false;
};

std::size_t open_descriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator{}));
}

// A wait for the child that ends in an exception leaks none of the child's descriptors.
TEST(RunCommandFailure, AWaitThatThrowsLeavesNoDescriptorOpen) {
    ::setenv("COMSPEC", kFake.c_str(), 1);
    testing::RunOnMachine<FailingFrontEnd> tm;
    start_console();
    run_command("print x");  // the run's own descriptors (the pty, the console file) are open now
    const std::size_t before = open_descriptors();
    tm.frontend->fail_during_child = true;
    EXPECT_THROW(run_command("sleep 100"), std::runtime_error);
    EXPECT_EQ(open_descriptors(), before);
    ::unsetenv("COMSPEC");
}

// A PKUNZIP of the user's own that comes first on PATH is the one run, as a child, for every
// line; the bundled extractor, found first, runs inside kelpot and starts nothing.
TEST(RunCommandExtractor, TheUsersOwnFirstOnPathRunsAsAChildEveryTime) {
    struct Case {
        const char* name;
        bool own_first;
    };
    for (const Case c : {Case{"own first", true}, Case{"bundled only", false}}) {
        SCOPED_TRACE(c.name);
        testing::ScratchDir dir("kelpot-own-extractor");
        std::filesystem::create_directory("OWNBIN");
        const std::string log = (dir.path() / "CALLS.LOG").string();
        testing::write_file("OWNBIN/PKUNZIP", "#!/bin/sh\necho \"$*\" >> '" + log + "'\n");
        ::chmod("OWNBIN/PKUNZIP", 0755);
        testing::write_file("GAMES.ZIP", kDescribed);
        ::unsetenv("COMSPEC");
        const std::string old_path = ::getenv("PATH") ? ::getenv("PATH") : "";
        const std::string bundled = kPkunzipDir + ":/usr/bin:/bin";
        ::setenv("PATH",
                 (c.own_first ? (dir.path() / "OWNBIN").string() + ":" + bundled : bundled).c_str(),
                 1);
        {
            TestMachine tm;
            command_state().cache.bundled_extractor_path = PKUNZIP_BIN;
            start_console();
            for (int i = 0; i < 3; ++i) {
                run_command("PKUNZIP -e GAMES FILE_ID.DIZ > NUL");
                run_command("del FILE_ID.DIZ");
            }
            EXPECT_EQ(static_cast<bool>(command_state().pty), c.own_first);
        }
        ::setenv("PATH", old_path.c_str(), 1);
        const std::string call = "-e GAMES FILE_ID.DIZ\n";
        EXPECT_EQ(testing::read_file(log), c.own_first ? call + call + call : "");
    }
}

// With ANSI.SYS loaded, TYPE of a FILE_ID.ANS (its SAUCE record behind the end mark) gives
// the screen an independent renderer gives for the same bytes, cell for cell, whether the
// line runs inside kelpot or in the interpreter as a child; the SAUCE record never shows.
class TypeThroughAnsi : public ::testing::TestWithParam<testing::AnsiFixture> {};

TEST_P(TypeThroughAnsi, ScreenEqualsTheReference) {
    // The art ends with the cursor home: where it leaves the cursor, the program's own
    // output goes on (and from row 25 the program's line end would scroll its window).
    const std::string art = GetParam().bytes + testing::csi("H");
    std::string sauce = "\x1aSAUCE00" + std::string(120, ' ');
    sauce.replace(7, 8, "SAUCE00 Title " + std::string(1, '\x1b') + "[5;5HX");
    for (const char* comspec : {static_cast<const char*>(nullptr), COMMAND_BIN}) {
        testing::ScratchDir dir("kelpot-ansi");
        testing::write_file("FILE_ID.ANS", art + sauce);
        if (comspec)
            ::setenv("COMSPEC", comspec, 1);
        else
            ::unsetenv("COMSPEC");
        TestMachine tm;
        tm.machine->set_console_device(std::make_unique<pc::AnsiConsole>());
        start_console();
        clear_screen();
        run_command("type FILE_ID.ANS");
        ::unsetenv("COMSPEC");
        testing::Screen got;
        got.cells = tm.machine->display.cells();
        SCOPED_TRACE(comspec ? "as a child" : "inside kelpot");
        testing::expect_same_cells(got, testing::reference(art));
    }
}

// A description cut off inside a sequence does not swallow the start of the next one;
// its colours stay, as the driver's do.
TEST(TypeThroughAnsiSys, AnUnfinishedSequenceEndsWithItsCommand) {
    testing::ScratchDir dir("kelpot-ansi-cut");
    testing::write_file("A.ANS", "\x1b[1;31mred\r\n\x1b[");
    testing::write_file("B.ANS", "Hello\r\n");
    ::unsetenv("COMSPEC");
    TestMachine tm;
    tm.machine->set_console_device(std::make_unique<pc::AnsiConsole>());
    start_console();
    clear_screen();
    run_command("type A.ANS");
    run_command("type B.ANS");
    EXPECT_EQ(testing::text_row(tm.machine->display, 2), "Hello");
    EXPECT_EQ(tm.machine->display.cell(1, 0).attr, 0x0C);
}

INSTANTIATE_TEST_SUITE_P(Sequences, TypeThroughAnsi, ::testing::ValuesIn(testing::kAnsiFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpot
