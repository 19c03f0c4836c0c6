// SPDX-License-Identifier: MIT
// Start-up and help, and the terminal given back on every way out.
#include <signal.h>

#include <optional>

#include "e2e_common.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kHelpScreen = {
    "",
    "KELPOT 'THE FAST BLURBMILL' v1.1",
    std::string(68, '~'),
    "",
    "USAGE:  KELPOT.[exe] [/?]-For this help screen.",
    "        Make sure PKUNZIP.EXE is in your PATH!",
    "",
    "KELPOT -Rips out FILE_ID.DIZ from ZIP files and renames to {ZIP FILE NAME}.DIZ!",
    "        It also keeps a log 'KELPOT.ERR' containing the files without DIZ files",
    "        and/or files with ZIP 'CRC' errors!  Excellent to use before backups!",
};

std::string trimmed_row(const Terminal& t, int r) {
    std::string s = t.row_text(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

struct HelpCase {
    const char* name;
    std::vector<std::string> args;
    int rows;
    bool help;
};

const HelpCase kHelpCases[] = {
    {"slash_question", {"/?"}, 25, true},    {"slash_question_24_rows", {"/?"}, 24, true},
    {"leading_blanks", {"   /?"}, 25, true}, {"then_more", {"/?", "x"}, 25, false},
    {"trailing_blank", {"/? "}, 25, false},  {"hyphen", {"-?"}, 25, false},
    {"slash_h", {"/h"}, 25, false},          {"question_mark", {"?"}, 25, false},
    {"tab_first", {"\t/?"}, 25, false},      {"twice", {"/?/?"}, 25, false},
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class Help : public testing::TestWithParam<HelpCase> {};

TEST_P(Help, OnlyExactlySlashQuestionAfterBlanksShowsTheHelp) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const HelpCase& c = GetParam();
    TempDir dir;
    make_archive(dir / "A.ZIP", {{"FILE_ID.DIZ", "a\r\n"}});
    const auto before = folder_contents(dir.path());
    Options o = kelpot_options(dir.path(), c.args);
    o.rows = c.rows;
    Terminal t(o);

    if (c.help) {
        ASSERT_EQ(t.wait_exit(seconds(20)), exit_code(0));
        for (int r = 1; r <= t.rows(); ++r) {
            const std::string want = r <= 10 ? kHelpScreen[static_cast<std::size_t>(r - 1)] : "";
            EXPECT_EQ(trimmed_row(t, r), want) << "row " << r << "\n" << t.dump();
        }
        // The shell's prompt comes back on the row after the help text.
        EXPECT_EQ(t.cursor(), (std::pair{11, 1})) << t.dump();
        EXPECT_EQ(folder_contents(dir.path()), before) << "the help touched the folder";
    } else {
        // The archive list stage runs instead: its loading message stands where the help's
        // first line would. The list replaces it within a frame or two: on a busy machine
        // it may come and go between two looks at the screen, so the screen is watched as
        // the output is shown.
        std::optional<std::string> row2;  // row 2 while the loading message showed
        t.watch([&] {
            if (!row2 && t.text_at(5, 5, 7) == "Vostrum") row2 = trimmed_row(t, 2);
        });
        ASSERT_TRUE(t.wait_for([&] { return row2.has_value(); }, seconds(20),
                               "\"Vostrum\" at row 5, column 5"));
        EXPECT_EQ(*row2, kHelpScreen[1]);
        ASSERT_TRUE(wait_for_question(t));
        t.send("n");
        ASSERT_EQ(finish_closing(t, dir.path()), exit_code(0));
    }
    EXPECT_EQ(t.termios_difference(), "");
    EXPECT_TRUE(t.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Help, testing::ValuesIn(kHelpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every way out gives the terminal back: its settings as before the start, the cursor shown,
// the default colours.
enum class At { Question, Extraction, ClosingWait, FatalPrompt };

struct WayOut {
    const char* name;
    const char* comspec;  // nullptr: the interpreter beside kelpot
    At at;                // where the end is provoked
    int signal;           // 0: the run is ended by keys
    ExitStatus want;
};

const WayOut kWaysOut[] = {
    {"normal_end", nullptr, At::Question, 0, exit_code(0)},
    // An interpreter that cannot be started: illegal_function_call, its message and the fatal
    // report.
    {"fatal_error", "/nonexistent/command", At::FatalPrompt, 0, exit_code(2)},
    {"sigterm_in_the_dialog", nullptr, At::Question, SIGTERM, killed_by(SIGTERM)},
    // The interrupt signal cancels the run as Ctrl+C does.
    {"sigint_in_the_dialog", nullptr, At::Question, SIGINT, exit_code(130)},
    {"sighup_in_the_dialog", nullptr, At::Question, SIGHUP, killed_by(SIGHUP)},
    {"sigterm_while_extracting", nullptr, At::Extraction, SIGTERM, killed_by(SIGTERM)},
    {"sigquit_in_the_closing_wait", nullptr, At::ClosingWait, SIGQUIT, killed_by(SIGQUIT)},
};

void PrintTo(const WayOut& w, std::ostream* os) { *os << w.name; }

class Restore : public testing::TestWithParam<WayOut> {};

TEST_P(Restore, TerminalSettingsCursorAndColoursComeBack) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const WayOut& w = GetParam();
    TempDir dir;
    for (int i = 0; i < 3; ++i)
        make_archive(dir / ("ARC" + std::to_string(i) + ".ZIP"), {{"FILE_ID.DIZ", "desc\r\n"}});
    Options o = kelpot_options(dir.path());
    if (w.comspec) o.env.emplace_back("COMSPEC", w.comspec);
    Terminal t(o);

    switch (w.at) {
        case At::Question:
            ASSERT_TRUE(wait_for_question(t));
            break;
        case At::Extraction:
            ASSERT_TRUE(wait_for_question(t));
            t.send("y");
            ASSERT_TRUE(t.wait_for_text("DIZ FILE CONTAINS:"));
            break;
        case At::ClosingWait:
            ASSERT_TRUE(wait_for_question(t));
            t.send("n");
            ASSERT_TRUE(t.wait_for([&] { return closing_wait_started(t, dir.path()); }, seconds(20),
                                   "the closing wait"));
            break;
        case At::FatalPrompt:
            ASSERT_TRUE(t.wait_for_text("Hit any key to return to system"));
            break;
    }
    // The program has the terminal now: raw, and on the graphics screen the cursor hidden.
    if (w.at == At::Question) {
        EXPECT_FALSE(t.cursor_visible());
    }
    EXPECT_NE(t.termios_difference(), "")
        << "the terminal should be in raw mode while the program runs";

    std::optional<ExitStatus> end;
    if (w.signal != 0) {
        t.kill(w.signal);
        end = t.wait_exit();
    } else if (w.at == At::Question) {
        t.send("n");
        end = finish_closing(t, dir.path());
    } else {
        end = press_keys_until_end(t);
    }
    ASSERT_EQ(end, w.want);
    EXPECT_EQ(t.termios_difference(), "");
    EXPECT_TRUE(t.cursor_visible()) << t.dump();
    EXPECT_TRUE(t.pen_is_default())
        << "what the shell prints next would be in the program's colours";
}

INSTANTIATE_TEST_SUITE_P(EveryWayOut, Restore, testing::ValuesIn(kWaysOut),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
