// SPDX-License-Identifier: MIT
// The harness itself, on small shell programs whose screen and end are known exactly.
#include "harness.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace e2e {
namespace {

// Runs short shell scripts in a pseudo-terminal and checks the screen, the child's end, the
// terminal settings and the redirected files against values known beforehand. Each Terminal starts
// from the Options built here. Two tables feed the parameterised tests; the single tests after
// them cover settings, keys, redirection, waits that fail, and the archive maker. Most checks come
// after the child has ended, when its output is complete. A script that needs a key or a signal
// first shows a text or a cursor position, which the test awaits before acting.
Options shell(std::string script, int rows = 25) {
    Options o;
    o.argv = {"/bin/sh", "-c", std::move(script)};
    o.env = {{"TERM", "xterm-256color"}};
    o.rows = rows;
    return o;
}

struct ScreenCase {
    const char* name;
    const char* script;
    int rows;
    int row, col;  // where `text` must stand
    const char* text;
    Rgb fg, bg;  // of the cell at (row, col)
    // Row and column after the script's last output, counted from 1: "Hello" drawn from column 5
    // leaves the cursor at column 10.
    std::pair<int, int> cursor;
    bool cursor_visible;
};

const Rgb kDefaultFg{240, 240, 240}, kBlack{0, 0, 0};

// The raw strings keep their backslashes, so the shell's printf turns the octal escapes into
// bytes. Scripts ending with a newline, such as "stty size", expect the cursor at {2, 1}.
const ScreenCase kScreenCases[] = {
    {"placed_text_in_24_bit_colour",
     R"(printf '\033[2J\033[3;5H\033[38;2;0;0;170;48;2;170;85;0mHello\033[0m')",
     25,
     3,
     5,
     "Hello",
     {0, 0, 170},
     {170, 85, 0},
     {3, 10},
     true},
    {"utf8_box_characters",
     R"(printf '\033[25;1H\342\224\214\342\224\200\342\224\220')",
     25,
     25,
     1,
     "┌─┐",
     kDefaultFg,
     kBlack,
     {25, 4},
     true},
    {"hidden_cursor", R"(printf 'x\033[?25l')", 25, 1, 1, "x", kDefaultFg, kBlack, {1, 2}, false},
    {"hidden_then_shown",
     R"(printf 'x\033[?25l\033[?25h')",
     25,
     1,
     1,
     "x",
     kDefaultFg,
     kBlack,
     {1, 2},
     true},
    {"reverse_video_swaps_colours",
     R"(printf '\033[7mR')",
     25,
     1,
     1,
     "R",
     kBlack,
     kDefaultFg,
     {1, 2},
     true},
    {"window_size_seen_by_the_program",
     "stty size",
     24,
     1,
     1,
     "24 80",
     kDefaultFg,
     kBlack,
     {2, 1},
     true},
    {"stdout_and_dev_tty_are_the_pty",
     "tty >/dev/null && echo yes >/dev/tty",
     25,
     1,
     1,
     "yes",
     kDefaultFg,
     kBlack,
     {2, 1},
     true},
};

class HarnessScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(HarnessScreen, ShowsWhatTheProgramDrew) {
    const ScreenCase& c = GetParam();
    Terminal t(shell(c.script, c.rows));
    ASSERT_EQ(t.wait_exit(seconds(10)), exit_code(0));
    // Five cells hold the longest text here. The cut is in bytes, not cells: the three box
    // characters take nine bytes in UTF-8, so size() gives the right length for them too.
    EXPECT_EQ(t.text_at(c.row, c.col, 5).substr(0, std::string(c.text).size()), c.text) << t.dump();
    EXPECT_EQ(to_string(t.cell(c.row, c.col).fg), to_string(c.fg));
    EXPECT_EQ(to_string(t.cell(c.row, c.col).bg), to_string(c.bg));
    EXPECT_EQ(t.cursor(), c.cursor) << t.dump();
    EXPECT_EQ(t.cursor_visible(), c.cursor_visible);
    EXPECT_EQ(t.rows(), c.rows);
}

// The case name becomes part of the test's name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Shell, HarnessScreen, testing::ValuesIn(kScreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EndCase {
    const char* name;
    const char* script;
    int signal_to_send;  // 0: none
    ExitStatus want;
};

// With exec, sleep replaces the shell and keeps its process number, so the signal reaches the very
// process whose end is reported.
const EndCase kEndCases[] = {
    {"exit_code", "exit 3", 0, exit_code(3)},
    {"killed_by_itself", "kill -TERM $$", 0, killed_by(SIGTERM)},
    {"killed_by_the_harness", "echo ready; exec sleep 30", SIGHUP, killed_by(SIGHUP)},
    // A test runner may ignore SIGINT; the child must get default handling all the same.
    {"default_sigint", "echo ready; exec sleep 30", SIGINT, killed_by(SIGINT)},
};

class HarnessEnd : public testing::TestWithParam<EndCase> {};

TEST_P(HarnessEnd, ReportsHowTheChildEnded) {
    const EndCase& c = GetParam();
    Terminal t(shell(c.script));
    if (c.signal_to_send) {
        // "ready" shows that the script is running before the signal goes out. The sleep of 30
        // seconds outlasts the 10-second wait below, so a signal without effect fails the test.
        ASSERT_TRUE(t.wait_for_text("ready", seconds(10)));
        t.kill(c.signal_to_send);
    }
    EXPECT_EQ(t.wait_exit(seconds(10)), c.want);
}

INSTANTIATE_TEST_SUITE_P(Shell, HarnessEnd, testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Harness, TermiosDifferenceSeesASettingLeftChanged) {
    // The settings belong to the terminal, not to stty, so the change is still there after the
    // program has ended.
    Terminal changed(shell("stty raw -echo"));
    ASSERT_EQ(changed.wait_exit(seconds(10)), exit_code(0));
    EXPECT_NE(changed.termios_difference(), "");

    // "stty -g" prints the settings in a form that stty takes back as an argument, so the last
    // command restores them all.
    Terminal restored(shell("s=$(stty -g); stty raw -echo; stty \"$s\""));
    ASSERT_EQ(restored.wait_exit(seconds(10)), exit_code(0));
    EXPECT_EQ(restored.termios_difference(), "");
}

TEST(Harness, KeysReachTheProgramAndTerminalRepliesComeBack) {
    // The program asks for the cursor position; the VTerm's reply must reach it like keys.
    Terminal t(
        shell("stty raw -echo; printf '\\033[5;7H\\033[6n'; head -c 9 | od -An -c; stty sane"));
    // The printf runs after "stty raw", so a cursor at 5,7 means raw mode is already on when the
    // key is sent. head needs nine bytes: six of the reply (ESC [ 5 ; 7 R) and three of the key
    // (ESC [ A). If either is missing, the program does not end.
    ASSERT_TRUE(t.wait_for(
        [&] {
            return t.cursor() == std::pair{5, 7};
        },
        seconds(10), "cursor at 5,7"));
    t.send(keys::up);
    ASSERT_EQ(t.wait_exit(seconds(10)), exit_code(0));
    EXPECT_TRUE(t.text_on_screen("033   [   5   ;   7   R 033   [   A")) << t.dump();
}

TEST(Harness, RedirectedStreamsGoToFiles) {
    TempDir dir;
    Options o = shell("echo out; echo err >&2; echo screen >/dev/tty; read x; echo \"got $x\"");
    write_file(dir / "in", "typed\n");
    o.stdin_file = dir / "in";
    o.stdout_file = dir / "out";
    o.stderr_file = dir / "err";
    Terminal t(o);
    ASSERT_EQ(t.wait_exit(seconds(10)), exit_code(0));
    EXPECT_EQ(read_file(dir / "out"), "out\ngot typed\n");
    EXPECT_EQ(read_file(dir / "err"), "err\n");
    // /dev/tty is the terminal itself, so this text reaches the screen although all three standard
    // streams are files.
    EXPECT_EQ(t.row_text(1).substr(0, 6), "screen");
}

TEST(Harness, WaitForGivesUpWhenTheChildEndsOrTimeRunsOut) {
    Terminal ended(shell("echo bye"));
    const auto start = Clock::now();
    EXPECT_FALSE(ended.wait_for_text("never", seconds(20)));
    EXPECT_LT(Clock::now() - start, seconds(5));  // not the whole timeout

    // This child stays alive, so only the 200 ms timeout can end the wait.
    Terminal running(shell("exec sleep 30"));
    EXPECT_FALSE(running.wait_for_text("never", milliseconds(200)));
}

TEST(Harness, ArchiversMakeArchivesThatUnzipReads) {
    TempDir dir;
    const std::vector<Member> members = {{"FILE_ID.DIZ", "line 1\r\nline 2\r\n"},
                                         {"sub dir/x.txt", "x"}};
    for (Tool tool : {Tool::InfoZip, Tool::SevenZip, Tool::Python}) {
        const auto zip = dir / (std::string(tool_name(tool)) + ".zip");
        make_archive(zip, members, tool);
        EXPECT_EQ(run_shell("unzip -p '" + zip.string() +
                            "' FILE_ID.DIZ | cmp -s - /dev/stdin <<'E'\n"
                            "line 1\r\nline 2\r\nE"),
                  0)
            << tool_name(tool);
        // -t reads every member and checks its CRC; status 0 means that no error was found.
        EXPECT_EQ(run_shell("unzip -tqq '" + zip.string() + "'"), 0) << tool_name(tool);
    }
    make_archive(dir / "enc.zip", members, Tool::InfoZip, "secret");
    // A password given with -P keeps unzip from asking for one. If the members were not encrypted,
    // the wrong one would do no harm and the status would be 0.
    EXPECT_NE(run_shell("unzip -tqq -P wrong '" + (dir / "enc.zip").string() + "' >/dev/null 2>&1"),
              0);
}

}  // namespace
}  // namespace e2e
