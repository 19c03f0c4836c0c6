// SPDX-License-Identifier: MIT
#include "extract/extract.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "control/runner.hpp"
#include "host/channels.hpp"
#include "pc/timer.hpp"
#include "screen/console.hpp"
#include "support/stage_fixture.hpp"
#include "support/test_machine.hpp"

namespace kelpot {
namespace {

namespace fs = std::filesystem;
using testing::TestMachine;

// The extraction stage over a folder, with the bundled interpreter and a stand-in extractor
// on PATH that copies NAME.SRC to FILE_ID.DIZ when it exists.
class ExtractTest : public ::testing::Test {
  protected:
    ExtractTest() {
        const fs::path root = scratch_.path();
        fs::create_directories(root / "bin");
        fs::create_directories(root / "work");
        const fs::path stub = root / "bin" / "pkunzip";
        std::ofstream(stub)
            << "#!/bin/sh\n[ -f \"$2.SRC\" ] && cp \"$2.SRC\" FILE_ID.DIZ\nexit 0\n";
        fs::permissions(stub, fs::perms::owner_all);
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        old_path_ = ::getenv("PATH") ? ::getenv("PATH") : "";
        ::setenv("PATH", (root.string() + "/bin:/usr/bin:/bin").c_str(), 1);
        ::unsetenv("COMSPEC");
        fs::current_path(root / "work");
        set_missing_description_action(write_missing_description);
    }
    // The action and PATH outlive the fixture object, so both are put back here for whatever test
    // runs next in this process.
    ~ExtractTest() override {
        set_missing_description_action(nullptr);
        ::setenv("PATH", old_path_.c_str(), 1);
    }
    static void write_file(const std::string& name, const std::string& bytes) {
        testing::write_file(name, bytes);
    }
    static std::string read_file(const std::string& name) { return testing::read_file(name); }
    // Whether the CR LF lines of a file hold this one.
    static bool has_line(const std::string& file, const std::string& line) {
        // The added newline lets the first line match like any other, and the one in front of the
        // pattern stops a tail from matching: "B.ZIP" is not found in "AB.ZIP\r\n". A last line
        // without CR LF is not found.
        return ("\n" + file).find("\n" + line + "\r\n") != std::string::npos;
    }
    // Each row is searched by itself, so text that wraps from one row to the next is not found.
    bool screen_has(std::string_view text) const {
        for (int r = 0; r < 25; ++r) {
            std::string s;
            for (int c = 0; c < 80; ++c) s += static_cast<char>(tm.machine->display.cell(r, c).ch);
            if (s.find(text) != std::string::npos) return true;
        }
        return false;
    }

    // Declared first, so it is destroyed last, after the machine and the stage state.
    testing::ScratchDir scratch_{"kelpot-extract"};
    TestMachine tm;
    testing::StageState state_;

  private:
    std::string old_path_;
};

TEST_F(ExtractTest, DescriptionsPlaceholdersAndTheLog) {
    // The bytes above 127 check that a description arrives byte for byte, with no character
    // conversion.
    const std::string a_diz = "A's description\r\n\xC9\xCD\xBB box art\r\n";
    write_file("A.SRC", a_diz);
    // Only A has a .SRC file, so B and GAMES take the placeholder path.
    write_file("TARNEL2.SEQ", "A\r\nB\r\nGAMES\r\n");
    write_file("OLD.DIZ", "old");
    write_file("b.diz", "B's description of an earlier run");
    write_file("KELPOT.ERR", "old log\r\n");
    write_file("OTHER.ERR", "not ours");
    extract_descriptions();
    close_all_files();
    EXPECT_EQ(read_file("A.DIZ"), a_diz);
    EXPECT_EQ(read_file("B.DIZ"), "B -Contains NO FILE_ID.DIZ\r\n");
    // "GAMES" is 5 bytes, the text after it 25 and CR LF 2, which makes 32.
    EXPECT_EQ(read_file("GAMES.DIZ").size(), 32u);
    EXPECT_EQ(read_file("KELPOT.ERR"),
              "B.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n"
              "GAMES.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
    // The B line is 62 characters plus CR LF, and GAMES is four letters longer. The 9 bytes of the
    // old log would show up in this sum if the run appended to it.
    EXPECT_EQ(read_file("KELPOT.ERR").size(), 64u + 68u);
    EXPECT_FALSE(fs::exists("FILE_ID.DIZ"));
    // Only the descriptions of listed archives are remade; only the program's own log goes.
    // A file in small letters is not one the program made: B.DIZ stands beside it.
    EXPECT_EQ(read_file("OLD.DIZ"), "old");
    EXPECT_EQ(read_file("b.diz"), "B's description of an earlier run");
    EXPECT_TRUE(fs::exists("OTHER.ERR"));
    EXPECT_TRUE(screen_has("FILE_ID.DIZ not found, creating...GAMES.diz"));
    EXPECT_TRUE(screen_has("Press (almost) any key....;)"));
}

TEST_F(ExtractTest, EveryArchiveWithADescriptionLeavesNoLog) {
    write_file("A.SRC", "a\r\n");
    write_file("TARNEL2.SEQ", "A");  // a last line without a line end
    extract_descriptions();
    close_all_files();
    EXPECT_EQ(read_file("A.DIZ"), "a\r\n");
    EXPECT_FALSE(fs::exists("KELPOT.ERR"));
    // The heading is shown even when no archive lacks a description.
    EXPECT_TRUE(screen_has("The following ZIP-FILES do NOT have a FILE_ID.DIZ inside!"));
}

TEST_F(ExtractTest, DescriptionLeftByAFailedRenameIsNeverStoredUnderTheNextName) {
    // A's rename fails (a folder stands where A.DIZ must go), so A's FILE_ID.DIZ is still
    // there when B, which has none, is extracted.
    const std::string a_diz = "A's own description\r\n";
    write_file("A.SRC", a_diz);
    fs::create_directory("A.DIZ");
    write_file("TARNEL2.SEQ", "A\r\nB\r\n");
    extract_descriptions();
    close_all_files();
    ASSERT_TRUE(fs::is_directory("A.DIZ")) << "the folder in the way must stay a folder";
    const std::string b_diz = read_file("B.DIZ");
    EXPECT_EQ(b_diz, "B -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(b_diz.find("A's own description"), std::string::npos) << "A's text stored as B's";
    // Looks for B's line alone, since a failed rename logs its own archive too, as the REN case
    // further down shows.
    EXPECT_TRUE(has_line(read_file("KELPOT.ERR"),
                         "B.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt."))
        << "KELPOT.ERR:\n"
        << read_file("KELPOT.ERR");
}

// The same rule as for a failed rename, but at the first name, where no earlier turn of the loop
// could have cleared the file.
TEST_F(ExtractTest, DescriptionStandingBeforeTheRunIsNeverStoredUnderTheFirstName) {
    write_file("FILE_ID.DIZ", "leftover\r\n");
    write_file("TARNEL2.SEQ", "NEXT\r\n");
    extract_descriptions();
    close_all_files();
    EXPECT_EQ(read_file("NEXT.DIZ"), "NEXT -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(read_file("KELPOT.ERR"),
              "NEXT.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
}

// The log is written by hand, so the report is tested without an extraction. On the PC's timer of
// about 18.2 ticks a second, 18 * 15 = 270 ticks would last only 14.8 seconds; the 3 added ticks
// bring it to 15.
TEST_F(ExtractTest, ClosingReportWaitsFifteenSeconds) {
    write_file("KELPOT.ERR", "B.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
    const pc::Nanos before = tm.clock->now();
    show_closing_report();
    // With no key pressed the wait runs its whole length: 18 * 15 + round(15 / 5) ticks.
    EXPECT_EQ((tm.clock->now() - before).count(), pc::ticks_to_nanos(273).count())
        << "waited " << pc::ticks_in(tm.clock->now() - before) << " ticks";
    EXPECT_TRUE(screen_has("B.ZIP -Contains NO FILE_ID.DIZ!"));
}

TEST_F(ExtractTest, NothingOfTheUsersIsLost) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* list;
        // Only the files named here are compared; others left by the run are not checked.
        std::vector<std::pair<std::string, std::string>> files;  // name, bytes after the run
        const char* log;
    };
    // In the FILE_ID cases the archive's final name is also the name every extraction writes to.
    // FILE_ID therefore stands before other archives in the list: its result has to survive their
    // extractions and must not be taken for theirs, as B, which has none, would reveal.
    const Case cases[] = {
        {"a folder where a description must go: logged, the folder keeps its file",
         [] {
             write_file("REN.SRC", "ren\r\n");
             fs::create_directory("REN.DIZ");
             write_file("REN.DIZ/inner", "keep");
             write_file("A.SRC", "a\r\n");
         },
         "REN\r\nA\r\n",
         {{"REN.DIZ/inner", "keep"}, {"A.DIZ", "a\r\n"}},
         "REN.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n"},
        {"FILE_ID.ZIP keeps its description; the others keep theirs",
         [] {
             write_file("A.SRC", "a\r\n");
             write_file("FILE_ID.SRC", "file_id's\r\n");
             write_file("C.SRC", "c\r\n");
             write_file("FILE_ID.DIZ", "of an earlier run");
         },
         "A\r\nFILE_ID\r\nB\r\nC\r\n",
         {{"A.DIZ", "a\r\n"},
          {"FILE_ID.DIZ", "file_id's\r\n"},
          {"B.DIZ", "B -Contains NO FILE_ID.DIZ\r\n"},
          {"C.DIZ", "c\r\n"}},
         "B.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n"},
        {"FILE_ID.ZIP without a description gets the placeholder",
         [] { write_file("A.SRC", "a\r\n"); },
         "FILE_ID\r\nA\r\n",
         {{"A.DIZ", "a\r\n"}, {"FILE_ID.DIZ", "FILE_ID -Contains NO FILE_ID.DIZ\r\n"}},
         "FILE_ID.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture and folder, so a log, list or REN.DIZ folder from the case
        // before has to go before setup runs.
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        c.setup();
        write_file("TARNEL2.SEQ", c.list);
        extract_descriptions();
        close_all_files();
        for (const auto& [name, bytes] : c.files) EXPECT_EQ(read_file(name), bytes) << name;
        EXPECT_EQ(read_file("KELPOT.ERR"), c.log);
    }
}

// A blank line in the list counts as an archive with an empty name and is not skipped.
TEST_F(ExtractTest, EmptyBaseName) {
    write_file("TARNEL2.SEQ", "\r\n");
    extract_descriptions();
    close_all_files();
    EXPECT_EQ(read_file("KELPOT.ERR"),
              ".ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
}

TEST_F(ExtractTest, DiskFullWhileWritingTheLogIsFatal) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // The log is a link to /dev/full: appends never follow a link, so this is refused
    // (path_file_access); the error inside the missing-description action ends the program.
    fs::create_symlink("/dev/full", "KELPOT.ERR");
    write_file("TARNEL2.SEQ", "B\r\n");
    // Stays -1 if the statement returns without throwing ProgramEnd.
    int status = -1;
    try {
        // No FILE_ID.DIZ exists, so opening it for input fails and brings in the action the
        // fixture installed, which then fails on the log.
        statement([] { open_file("FILE_ID.DIZ", 3, FileMode::Input); });
    } catch (const ProgramEnd& end) {
        status = end.status;
    }
    EXPECT_EQ(status, kExitFatal);
    // The link itself must survive, neither deleted nor replaced by a regular log file.
    EXPECT_TRUE(fs::is_symlink("KELPOT.ERR"));
}

}  // namespace
}  // namespace kelpot
