#include "extract/extract.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "control/runner.hpp"
#include "host/channels.hpp"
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
        std::ofstream(stub) << "#!/bin/sh\n[ -f \"$2.SRC\" ] && cp \"$2.SRC\" FILE_ID.DIZ\nexit 0\n";
        fs::permissions(stub, fs::perms::owner_all);
        old_path_ = ::getenv("PATH") ? ::getenv("PATH") : "";
        ::setenv("PATH", (root.string() + "/bin:/usr/bin:/bin").c_str(), 1);
        ::unsetenv("COMSPEC");
        fs::current_path(root / "work");
        set_missing_description_action(write_missing_description);
    }
    ~ExtractTest() override {
        set_missing_description_action(nullptr);
        ::setenv("PATH", old_path_.c_str(), 1);
    }
    static void write_file(const std::string& name, const std::string& bytes) { testing::write_file(name, bytes); }
    static std::string read_file(const std::string& name) { return testing::read_file(name); }
    bool screen_has(std::string_view text) const {
        for (int r = 0; r < 25; ++r) {
            std::string s;
            for (int c = 0; c < 80; ++c) s += static_cast<char>(tm.machine->display.cell(r, c).ch);
            if (s.find(text) != std::string::npos) return true;
        }
        return false;
    }

    testing::ScratchDir scratch_{"kelpot-extract"};
    TestMachine tm;
    testing::StageState state_;

private:
    std::string old_path_;
};

TEST_F(ExtractTest, DescriptionsPlaceholdersAndTheLog) {
    const std::string a_diz = "A's description\r\n\xC9\xCD\xBB box art\r\n";
    write_file("A.SRC", a_diz);
    write_file("TARNEL2.SEQ", "A\r\nB\r\nGAMES\r\n");
    write_file("OLD.DIZ", "old");
    write_file("KELPOT.ERR", "old log\r\n");
    write_file("OTHER.ERR", "not ours");
    extract_descriptions();
    close_all_files();
    EXPECT_EQ(read_file("A.DIZ"), a_diz);
    EXPECT_EQ(read_file("B.DIZ"), "B -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(read_file("GAMES.DIZ").size(), 32u);
    EXPECT_EQ(read_file("KELPOT.ERR"),
              "B.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n"
              "GAMES.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
    EXPECT_EQ(read_file("KELPOT.ERR").size(), 64u + 68u);
    EXPECT_FALSE(fs::exists("FILE_ID.DIZ"));
    EXPECT_FALSE(fs::exists("OLD.DIZ"));
    EXPECT_TRUE(fs::exists("OTHER.ERR"));  // only the program's own log is removed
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
    EXPECT_TRUE(screen_has("The following ZIP-FILES do NOT have a FILE_ID.DIZ inside!"));
}

TEST_F(ExtractTest, LeftoverDescriptionIsNeverStoredUnderTheNextName) {
    // A FILE_ID.DIZ that a failed rename left behind (here: the target name is a folder).
    write_file("FILE_ID.DIZ", "leftover\r\n");
    write_file("TARNEL2.SEQ", "NEXT\r\n");
    extract_descriptions();
    close_all_files();
    EXPECT_EQ(read_file("NEXT.DIZ"), "NEXT -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(read_file("KELPOT.ERR"),
              "NEXT.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
}

TEST_F(ExtractTest, EmptyBaseName) {
    write_file("TARNEL2.SEQ", "\r\n");
    extract_descriptions();
    close_all_files();
    EXPECT_EQ(read_file("KELPOT.ERR"),
              ".ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
}

TEST_F(ExtractTest, DiskFullWhileWritingTheLogIsFatal) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // The log is a link to /dev/full: appends never follow a link, so this is refused (75);
    // the error inside the missing-description action ends the program.
    fs::create_symlink("/dev/full", "KELPOT.ERR");
    write_file("TARNEL2.SEQ", "B\r\n");
    int status = -1;
    try {
        statement([] {
            open_file("FILE_ID.DIZ", 3, FileMode::Input);
        });
    } catch (const ProgramEnd& end) {
        status = end.status;
    }
    EXPECT_EQ(status, kExitFatal);
    EXPECT_TRUE(fs::is_symlink("KELPOT.ERR"));
}

}  // namespace
}  // namespace kelpot
