// SPDX-License-Identifier: MIT
// Whole runs: the typical job, the dialog's answers and Esc, the closing stage's wait, and a
// list longer than the dialog can show.
#include <algorithm>
#include <set>

#include "e2e_common.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Makes folders of small archives, runs kelpot on them in a Terminal and checks the screen, the
// exit status and the files left behind. Where files are checked, the folder is recorded before
// the start, and the expected result is built from that record, so an extra, missing or changed
// file fails the test. The driver's functions carry the program through its stages between the
// checks. The exit status differs by outcome: 0 after a no, 1 when the log lists archives, 3 after
// a cancel.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// What the .DIZ file of an archive without a description must hold; `base` is the archive's name
// without its extension.
std::string placeholder(const std::string& base) { return base + " -Contains NO FILE_ID.DIZ\r\n"; }
std::string log_line(const std::string& base) {
    return base + ".ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n";
}

// A description with code page 437 box and shade characters, as collections have them.
const std::string kBoxDescription =
    "\xC9\xCD\xCD\xBB A's own description\r\n"
    "\xC8\xCD\xCD\xBC line two \xB0\xB1\xB2\r\n";

TEST(TypicalRun, OneArchiveWithADescriptionAndOneWithout) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_archive(dir / "A.ZIP", {{"README.TXT", "read me\r\n"}, {"FILE_ID.DIZ", kBoxDescription}},
                 Tool::InfoZip);
    make_archive(dir / "B.ZIP", {{"README.TXT", "no description in here\r\n"}}, Tool::InfoZip);
    const auto before = folder_contents(dir.path());
    Terminal t(kelpot_options(dir.path()));

    ASSERT_TRUE(wait_for_question(t));
    // Six cells for a name of five characters: the blank shows that nothing follows it.
    EXPECT_EQ(t.text_at(5, 7, 6), "A.ZIP ");
    EXPECT_EQ(t.text_at(6, 7, 6), "B.ZIP ");
    t.send("y");

    // The whole extraction stage is still on the screen when the report asks for a key.
    ASSERT_TRUE(t.wait_for_text(kReportPrompt, seconds(30)));
    // The archive holds code page 437 bytes, and the screen must show the matching characters:
    // \xC9 as ╔, \xB0 as ░.
    EXPECT_TRUE(t.text_on_screen("╔══╗ A's own description")) << t.dump();
    EXPECT_TRUE(t.text_on_screen("╚══╝ line two ░▒▓")) << t.dump();
    const auto missing = t.find_text("FILE_ID.DIZ not found, creating...");
    ASSERT_TRUE(missing) << t.dump();
    // The message must start its row, and the row must hold nothing but the message and the file
    // name, which the next check reads as a whole.
    EXPECT_EQ(missing->second, 1);
    EXPECT_EQ(trimmed(t.row_text(missing->first)), "FILE_ID.DIZ not found, creating...B.diz")
        << t.dump();
    EXPECT_EQ(colours_of(t, "FILE_ID.DIZ not found, creating..."),
              fg_bg(colour::yellow, colour::black));
    EXPECT_EQ(colours_of(t, "B.diz"), fg_bg(colour::light_red, colour::black));
    for (const char* report :
         {"-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=",
          "The following ZIP-FILES do NOT have a FILE_ID.DIZ inside!",
          "These files are listed in the text file KELPOT.ERR.", "Press (almost) any key....;)"})
        EXPECT_EQ(colours_of(t, report), fg_bg(colour::blue, colour::black)) << report;

    ASSERT_TRUE(finish_report(t, seconds(30)));
    ASSERT_EQ(finish_closing(t, dir.path()), exit_code(1)) << "KELPOT.ERR lists B";

    auto after = folder_contents(dir.path());
    EXPECT_EQ(after["A.DIZ"], kBoxDescription);
    // Written out in full, with its length, rather than through placeholder(), so a mistake in
    // that helper shows up here. The log line below is treated the same way.
    EXPECT_EQ(after["B.DIZ"], "B -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(after["B.DIZ"].size(), 28u);
    EXPECT_EQ(after["KELPOT.ERR"],
              "B.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
    EXPECT_EQ(after["KELPOT.ERR"].size(), 64u);
    // Nothing else appeared (no FILE_ID.DIZ, no work file), nothing was changed.
    auto expected = before;
    expected["A.DIZ"] = kBoxDescription;
    expected["B.DIZ"] = placeholder("B");
    expected["KELPOT.ERR"] = log_line("B");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(t.termios_difference(), "");
    EXPECT_TRUE(t.cursor_visible());
}

TEST(Closing, EscDuringTheSixSecondWaitCancels) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_archive(dir / "A.ZIP", {{"FILE_ID.DIZ", "a\r\n"}});
    Terminal t(kelpot_options(dir.path()));
    ASSERT_TRUE(wait_for_question(t));
    // A no skips extraction and report, so the closing stage is the next thing to wait for.
    t.send("n");
    ASSERT_TRUE(t.wait_for([&] { return closing_wait_started(t, dir.path()); }, seconds(20),
                           "the closing wait"));
    // The prompt is 26 characters long, so this compares all of it.
    EXPECT_EQ(t.text_at(2, 1, 26), kClosingPrompt);
    EXPECT_EQ(colours_of(t, kClosingPrompt), fg_bg(colour::light_blue, colour::black));
    t.pump_for(milliseconds(500));  // the delete command has ended: the wait runs
    t.send_esc();

    ASSERT_TRUE(t.wait_for_text_at(10, 20, kCancelled, seconds(5)));
    EXPECT_FALSE(t.text_on_screen(kClosingPrompt)) << t.dump();
    // No key: the cancellation's own wait runs out, then the program ends.
    ASSERT_EQ(t.wait_exit(seconds(30)), exit_code(3));
    // Every row must be blank, so the cancellation notice has to be gone as well.
    for (int r = 1; r <= t.rows(); ++r) EXPECT_EQ(trimmed(t.row_text(r)), "") << t.dump();
    EXPECT_EQ(t.termios_difference(), "");
    EXPECT_TRUE(t.cursor_visible());
}

// --- the dialog

enum class Answer { Key, EscOnDialog, EscInAnimation };

struct DialogCase {
    const char* name;
    Answer how;
    // Null in the Esc cases, which use send_esc() instead; read only when `how` is Key.
    const char* key;
};

// GoogleTest finds this function by its argument's type and prints the case by name in its
// messages.
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

const DialogCase kDialogCases[] = {
    {"n", Answer::Key, "n"},
    {"capital_n", Answer::Key, "N"},
    {"esc_on_the_dialog", Answer::EscOnDialog, nullptr},
    {"esc_during_the_animation", Answer::EscInAnimation, nullptr},
};

class Dialog : public testing::TestWithParam<DialogCase> {};

TEST_P(Dialog, NoAndEscMakeNoDescriptions) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const DialogCase& c = GetParam();
    TempDir dir;
    std::set<std::string> names;
    // Twenty names are more than one column of 16 holds, so the last four must stand in a second
    // column.
    for (int i = 1; i <= 20; ++i) {
        const std::string base = "ARC" + std::to_string(100 + i);
        make_archive(dir / (base + ".ZIP"), {{"FILE_ID.DIZ", base + "\r\n"}});
        names.insert(base + ".ZIP");
    }
    const auto before = folder_contents(dir.path());
    Terminal t(kelpot_options(dir.path()));

    if (c.how == Answer::EscInAnimation) {
        // The growing box starts from the middle of the screen: the moment that cell changes
        // after the loading panel is drawn, the animation runs.
        ASSERT_TRUE(t.wait_for_text("File being confirmed:"));
        const Cell middle = t.cell(13, 41);
        ASSERT_TRUE(t.wait_for(
            [&] {
                const Cell now = t.cell(13, 41);
                return now.ch != middle.ch || !(now.fg == middle.fg) || !(now.bg == middle.bg);
            },
            seconds(20), "the growing box"));
        // If the question were already up, the Esc would hit the dialog and repeat the other Esc
        // case.
        ASSERT_FALSE(t.text_on_screen(kQuestion)) << "the dialog is already shown\n" << t.dump();
        t.send_esc();
    } else {
        ASSERT_TRUE(wait_for_question(t));
        // The layout: question, caption, the Y of <Y/N> in white, names in columns of 16.
        EXPECT_EQ(colours_of(t, "Verify this list is Correct? <"),
                  fg_bg(colour::black, colour::cyan));
        EXPECT_EQ(t.text_at(23, 16, 15), "> KELPOT V1.1 <") << t.dump();
        EXPECT_EQ(colours_of(t, "> KELPOT V1.1 <"), fg_bg(colour::light_red, colour::cyan));
        // The question starts at column 5 and has 30 characters up to and including "<", so the Y
        // stands at column 35.
        EXPECT_EQ(t.text_at(3, 35, 1), "Y");
        EXPECT_EQ(to_string(t.cell(3, 35).fg), to_string(colour::white));
        std::set<std::string> shown;
        for (int i = 0; i < 20; ++i) {
            // Names run down a column before the next one starts: i = 15 is row 20, column 7, and
            // i = 16 is row 5, column 22.
            const int row = 5 + i % 16, col = 7 + 15 * (i / 16);
            const std::string entry = t.text_at(row, col, 10);
            EXPECT_TRUE(names.count(entry))
                << "row " << row << ", column " << col << ": \"" << entry << "\"\n"
                << t.dump();
            shown.insert(entry);
        }
        // The order of the names is left open. Twenty places must give twenty different names, so
        // one shown twice would leave another missing here.
        EXPECT_EQ(shown, names);
        if (c.how == Answer::Key)
            t.send(c.key);
        else
            t.send_esc();
    }

    std::optional<ExitStatus> end;
    if (c.how == Answer::Key) {
        end = finish_closing(t, dir.path());
        // This also shows that no work file is left, as `before` was recorded before the program
        // started.
        EXPECT_EQ(folder_contents(dir.path()), before) << "an answer N changes nothing";
    } else {
        ASSERT_TRUE(t.wait_for_text_at(10, 20, kCancelled, seconds(5)));
        // 19 blanks lead up to column 20, so the notice must be alone on its row.
        EXPECT_EQ(trimmed(t.row_text(10)), std::string(19, ' ') + std::string(kCancelled));
        // Keys cut the cancellation's wait short here, whereas the Esc test of the closing stage
        // lets it run out.
        end = press_keys_until_end(t);
        // Back in the start-up text mode, which clears the screen.
        for (int r = 1; r <= t.rows(); ++r) EXPECT_EQ(trimmed(t.row_text(r)), "") << t.dump();
        // Cancelled: the work files stay, nothing was extracted.
        auto after = folder_contents(dir.path());
        EXPECT_TRUE(after.count("TARNEL.SEQ"));
        EXPECT_TRUE(after.count("TARNEL2.SEQ"));
        // The two work files are taken out of the copy so that the rest can be compared with the
        // record from before the run.
        after.erase("TARNEL.SEQ");
        after.erase("TARNEL2.SEQ");
        EXPECT_EQ(after, before);
        if (c.how == Answer::EscInAnimation) {
            // Searches all the output, not the screen: a dialog drawn and then cleared would leave
            // no trace on the screen.
            EXPECT_EQ(t.output().find("Verify"), std::string::npos)
                << "the dialog was drawn before the Esc";
        }
    }
    EXPECT_EQ(end, exit_code(c.how == Answer::Key ? 0 : 3));
    EXPECT_EQ(t.termios_difference(), "");
    EXPECT_TRUE(t.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Answers, Dialog, testing::ValuesIn(kDialogCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LongList, ArchivesTheDialogHasNoRoomForAreExtractedToo) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    // Five more than the 80 places (5 columns of 16) that are read from the dialog below.
    constexpr int kCount = 85;
    std::map<std::string, std::string> want;  // .DIZ name -> contents
    // A multiset ignores the order of the log's lines but still notices a line that is missing or
    // written twice.
    std::multiset<std::string> want_log;
    for (int i = 1; i <= kCount; ++i) {
        const std::string base = "LONG" + std::to_string(1000 + i);
        // Every third archive lacks a description: 28 of the 85, the first being LONG1003.
        if (i % 3 == 0) {
            make_archive(dir / (base + ".ZIP"), {{"OTHER.TXT", "x"}}, Tool::InfoZip);
            want[base + ".DIZ"] = placeholder(base);
            want_log.insert(log_line(base));
        } else {
            const std::string diz = "Archive " + base + "\r\nsecond line\r\n";
            make_archive(dir / (base + ".ZIP"), {{"FILE_ID.DIZ", diz}}, Tool::InfoZip);
            want[base + ".DIZ"] = diz;
        }
    }
    const auto before = folder_contents(dir.path());
    Terminal t(kelpot_options(dir.path()));

    ASSERT_TRUE(wait_for_question(t));
    std::set<std::string> shown;
    for (int i = 0; i < 80; ++i) {
        // Each name has exactly 12 characters, such as LONG1001.ZIP, so the extension starts at
        // index 8. The last place, i = 79, is row 20, column 67.
        const std::string entry = t.text_at(5 + i % 16, 7 + 15 * (i / 16), 12);
        EXPECT_EQ(entry.substr(8), ".ZIP") << "entry " << i + 1 << "\n" << t.dump();
        shown.insert(entry);
    }
    // 80 different names: no place repeats another.
    EXPECT_EQ(shown.size(), 80u);
    // The names that found no room are not shown anywhere.
    for (const auto& [name, contents] : want) {
        // `want` is keyed by the .DIZ name; changing its last four characters gives the archive:
        // LONG1003.DIZ becomes LONG1003.ZIP.
        const std::string zip = name.substr(0, name.size() - 4) + ".ZIP";
        if (!shown.count(zip)) {
            EXPECT_FALSE(t.text_on_screen(zip)) << zip << "\n" << t.dump();
        }
    }
    t.send("Y");
    ASSERT_TRUE(finish_report(t, seconds(120)));
    ASSERT_EQ(finish_closing(t, dir.path()), exit_code(1))
        << "every third archive has no description";

    auto after = folder_contents(dir.path());
    // The log is taken out and compared by itself, because its lines may come in any order while
    // the other files must match byte for byte.
    const std::string log = after["KELPOT.ERR"];
    after.erase("KELPOT.ERR");
    auto expected = before;
    // insert() does not replace existing keys; none clash, as the folder held only .ZIP files
    // before the run.
    expected.insert(want.begin(), want.end());
    EXPECT_EQ(after, expected);
    std::multiset<std::string> got_log;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find("\r\n", at);
        // Each piece keeps its CR LF, as log_line() does. For an eight-letter base the first line
        // ends with `end` at 69, so 71 characters are taken and the next starts at 71. A last line
        // without CR LF is kept as it is and then fails the comparison.
        got_log.insert(log.substr(at, end == std::string::npos ? end : end + 2 - at));
        at = end == std::string::npos ? log.size() : end + 2;
    }
    EXPECT_EQ(got_log, want_log);
}

}  // namespace
}  // namespace e2e
