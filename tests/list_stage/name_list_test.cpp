// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive_list/archive_list.hpp"
#include "control/runner.hpp"
#include "host/channels.hpp"
#include "screen/console.hpp"
#include "screen/graphics.hpp"
#include "support/stage_fixture.hpp"
#include "support/test_machine.hpp"

namespace kelpot {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TestMachine;

// A fresh folder as the current directory for each test, the program's run state set up.
class InTempDir : public ::testing::Test {
  protected:
    static void write_file(const std::string& name, const std::string& bytes) {
        testing::write_file(name, bytes);
    }
    static std::string read_file(const std::string& name) { return testing::read_file(name); }
    std::string text(int row, int col, int n) const {
        return testing::graphics_text(tm.machine->display, row, col, n);
    }

    testing::ScratchDir scratch_{"kelpot-list"};
    TestMachine tm;
    testing::StageState state_;
};

std::string listing(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

const char* const kHead[] = {"", " Volume in drive C has no label",
                             " Volume Serial Number is 1234-5678", " Directory of C:\\ZIPS", ""};

std::string heading() {
    std::string s;
    for (const char* l : kHead) s += std::string(l) + "\r\n";
    return s;
}

TEST_F(InTempDir, NameListFromListings) {
    struct Case {
        const char* name;
        std::string listing;
        std::string names;  // expected TARNEL2.SEQ
    } cases[] = {
        {"sixth line is the summary", heading() + "        0 file(s)              0 bytes\r\n", ""},
        {"five lines or fewer", listing({"a", "b", "c", "GAMES    ZIP"}), ""},
        {"usual",
         heading() + listing({"GAMES    ZIP        12,345 03-04-96   1:23p",
                              "AB       ZIP           100 03-04-96   1:23p",
                              "        2 file(s)         12,445 bytes", "LATER    ZIP"}),
         "GAMES\r\nAB\r\n"},
        {"no summary line", heading() + listing({"ONE      ZIP", "TWO      ZIP"}),
         "ONE\r\nTWO\r\n"},
        {"File(s) in capitals does not stop", heading() + listing({"X File(s)", "Y file(s)"}),
         "X File(s\r\n"},
        {"empty and all-blank names", heading() + listing({"", "        ZIP", "Z"}),
         "\r\n\r\nZ\r\n"},
        {"leading blanks trimmed", heading() + listing({"  AB     ZIP"}), "AB\r\n"},
        {"long line cut at eight", heading() + listing({"ABCDEFGHIJKL"}), "ABCDEFGH\r\n"},
        {"tab kept", heading() + listing({"A\tB"}), "A\tB\r\n"},
        {"summary inside the heading is not seen",
         listing({"", "1 file(s)", "", "", "", "K        ZIP", "  1 file(s)"}), "K\r\n"},
        {"last line without CR LF", heading() + "LAST     ZIP", "LAST\r\n"},
    };
    for (const auto& c : cases) {
        write_file("TARNEL.SEQ", c.listing);
        std::filesystem::remove("TARNEL2.SEQ");
        set_screen_mode(ScreenMode::Graphics);
        build_name_list();
        close_all_files();
        EXPECT_EQ(read_file("TARNEL2.SEQ"), c.names) << c.name;
    }
}

TEST_F(InTempDir, OldNameListIsAppendedTo) {
    write_file("TARNEL.SEQ", heading() + listing({"NEW      ZIP", "  1 file(s)"}));
    write_file("TARNEL2.SEQ", "OLD\r\n");
    build_name_list();
    close_all_files();
    EXPECT_EQ(read_file("TARNEL2.SEQ"), "OLD\r\nNEW\r\n");
}

TEST_F(InTempDir, MissingListingRuns53Then52AndLeavesTheListEmpty) {
    int missing = 0;
    set_missing_description_action([&] { ++missing; });
    build_name_list();
    close_all_files();
    set_missing_description_action(nullptr);
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(read_file("TARNEL2.SEQ"), "");
    // Two "Bad filename" pauses, one per loop.
    EXPECT_EQ(tm.clock->now(), 2 * pc::ticks_to_nanos(36));
}

struct Answer {
    const char* name;
    pc::Key key;
    bool proceed;
};

class ConfirmTest : public InTempDir, public ::testing::WithParamInterface<Answer> {};

TEST_P(ConfirmTest, AnswerDecides) {
    write_file("TARNEL2.SEQ", "A\r\nB\r\n");
    set_screen_mode(ScreenMode::Graphics);
    tm.frontend->events.push_back({1s, pc::KeyPress{pc::Key{3, 46}, 0, false, false}});  // Ctrl+C
    tm.frontend->events.push_back({2s, pc::KeyPress{GetParam().key, 0, false, false}});
    EXPECT_EQ(confirm_name_list(), GetParam().proceed);
    EXPECT_GE(tm.clock->now(), 2s);  // Ctrl+C was not an answer
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConfirmTest,
    ::testing::Values(Answer{"Y", {'Y', 21}, true}, Answer{"y", {'y', 21}, true},
                      Answer{"N", {'N', 49}, false}, Answer{"n", {'n', 49}, false},
                      Answer{"Enter", {13, 28}, true}, Answer{"digit", {'7', 8}, true},
                      Answer{"F1", {0, 59}, true}, Answer{"Up", {0, 72}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InTempDir, KeyTypedBeforeTheQuestionIsTakenAtOnce) {
    write_file("TARNEL2.SEQ", "");
    tm.machine->keyboard.press(pc::KeyPress{pc::Key{'n', 49}, 0, false, false});
    EXPECT_FALSE(confirm_name_list());
    EXPECT_EQ(tm.clock->now(), 0s);
}

TEST_F(InTempDir, ListLayoutInColumnsOfSixteen) {
    struct Case {
        int names;
        int last_row, last_col;  // where the last shown name stands
        int shown;
    } cases[] = {{16, 20, 7, 16}, {17, 5, 22, 17}, {80, 20, 67, 80}, {81, 20, 67, 80}};
    for (const auto& c : cases) {
        std::string list;
        for (int i = 0; i < c.names; ++i) list += "N" + std::to_string(100 + i) + "\r\n";
        write_file("TARNEL2.SEQ", list);
        set_screen_mode(ScreenMode::Graphics);
        tm.machine->keyboard.press(pc::KeyPress{pc::Key{'n', 49}, 0, false, false});
        confirm_name_list();
        const bool unread = !at_end(1);  // names beyond the 80th are neither read nor shown
        close_all_files();
        EXPECT_EQ(text(5, 7, 8), "N100.ZIP");
        EXPECT_EQ(text(c.last_row, c.last_col, 8), "N" + std::to_string(100 + c.shown - 1) + ".ZIP")
            << c.names;
        EXPECT_EQ(unread, c.names > 80) << c.names;
    }
    EXPECT_EQ(text(3, 5, 35), "Verify this list is Correct? <Y/N> ");
    EXPECT_EQ(text(23, 16, 15), "> KELPOT V1.1 <");
}

TEST_F(InTempDir, EmptyNameListLineShowsDotZipAlone) {
    write_file("TARNEL2.SEQ", "A\r\n\r\nB\r\n");
    set_screen_mode(ScreenMode::Graphics);
    tm.machine->keyboard.press(pc::KeyPress{pc::Key{'y', 21}, 0, false, false});
    EXPECT_TRUE(confirm_name_list());
    EXPECT_EQ(text(6, 7, 4), ".ZIP");
    EXPECT_EQ(text(7, 7, 5), "B.ZIP");
}

}  // namespace
}  // namespace kelpot
