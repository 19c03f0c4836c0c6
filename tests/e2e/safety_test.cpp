// SPDX-License-Identifier: MIT
// A run on a mixed collection loses nothing of the user's: other archivers' descriptions,
// folders named like the program's files, names that look like options, FILE_ID.ZIP; Esc
// cancels while the archives are worked through; keys typed before the start are kept.
#include "e2e_common.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string log_line(const std::string& base) {
    return base + ".ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n";
}
std::string description(const std::string& base) {
    return base + "'s own description\r\nline two\r\n";
}

TEST(Safety, MixedCollectionKeepsEverythingThatIsNotRemade) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    // Names an extractor could take for options, and the archive whose description has the
    // name every extraction writes.
    const std::vector<std::string> described = {"-RF", "-E", "-O", "--HELP", "FILE_ID", "A", "Z"};
    for (const auto& base : described)
        make_archive(dir / (base + ".ZIP"),
                     {{"README.TXT", "r\r\n"}, {"FILE_ID.DIZ", description(base)}});
    make_archive(dir / "NONE.ZIP", {{"README.TXT", "no description\r\n"}});
    make_archive(dir / "REN.ZIP", {{"FILE_ID.DIZ", description("REN")}});
    // Not the program's: another archiver's archive and its description, and a folder where
    // REN.ZIP's description would go.
    write_file(dir / "GAME.ARJ", "an ARJ archive");
    write_file(dir / "GAME.DIZ", "GAME's description, written by hand\r\n");
    write_file(dir / "TOOLS.LZH", "an LZH archive");
    write_file(dir / "TOOLS.DIZ", "TOOLS' description\r\n");
    fs::create_directory(dir / "REN.DIZ");
    write_file(dir / "REN.DIZ" / "inside", "kept");
    // An earlier run's description of a listed archive is remade.
    write_file(dir / "A.DIZ", "stale");

    Terminal t(kelpot_options(dir.path()));
    const auto status = run_job(t, dir.path(), "y", seconds(60));
    ASSERT_TRUE(status) << t.dump();
    EXPECT_EQ(*status, exit_code(1)) << "KELPOT.ERR lists NONE and REN";

    auto after = folder_contents(dir.path());
    for (const auto& base : described) EXPECT_EQ(after[base + ".DIZ"], description(base)) << base;
    EXPECT_EQ(after["NONE.DIZ"], "NONE -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(after["GAME.DIZ"], "GAME's description, written by hand\r\n");
    EXPECT_EQ(after["TOOLS.DIZ"], "TOOLS' description\r\n");
    EXPECT_EQ(read_file(dir / "REN.DIZ" / "inside"), "kept");
    // The log names the archive without a description and the one whose rename failed, in
    // the order they were worked through.
    EXPECT_EQ(after["KELPOT.ERR"], log_line("NONE") + log_line("REN"));
}

// A folder named like a file the program deletes, reads or writes holds a file; every
// question is answered Y. The run ends by itself and the file is still there.
struct FolderCase {
    const char* name;
    const char* folder;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderInTheWay : public testing::TestWithParam<FolderCase> {};

TEST_P(FolderInTheWay, KeepsItsFilesWhateverIsAnswered) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_archive(dir / "A.ZIP", {{"FILE_ID.DIZ", description("A")}});
    make_archive(dir / "B.ZIP", {{"README.TXT", "none\r\n"}});
    fs::create_directory(dir / GetParam().folder);
    write_file(dir / GetParam().folder / "precious.txt", "keep me");

    Terminal t(kelpot_options(dir.path()));
    // Y at every pause, prompt and question, until the program ends.
    const Clock::time_point deadline = Clock::now() + seconds(90);
    while (!t.status() && Clock::now() < deadline) {
        wait_quiet(t, kQuietSpell, deadline, [&] { return t.status().has_value(); });
        if (!t.status()) t.send("Y");
    }
    ASSERT_TRUE(t.wait_exit(seconds(5))) << t.dump();
    EXPECT_EQ(read_file(dir / GetParam().folder / "precious.txt"), "keep me") << t.dump();
    EXPECT_TRUE(fs::exists(dir / "A.ZIP"));
    EXPECT_TRUE(fs::exists(dir / "B.ZIP"));
    EXPECT_EQ(t.termios_difference(), "");
}

const FolderCase kFolders[] = {
    {"log", "KELPOT.ERR"},
    {"listing", "TARNEL.SEQ"},
    {"name_list", "TARNEL2.SEQ"},
    {"extracted_description", "FILE_ID.DIZ"},
    {"lower_case_description", "a.diz"},
};
INSTANTIATE_TEST_SUITE_P(Named, FolderInTheWay, testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param.name); });

// Esc at three moments while 10,000 archives are worked through (a few seconds, with the
// extractor inside kelpot): each time the run is cancelled within two seconds, long before
// the end.
TEST(Safety, EscCancelsDuringTheExtraction) {
    KELPOT_E2E_REQUIRE_BINARIES();
    constexpr int kArchives = 10000;
    TempDir dir;
    const std::string script =
        "import io, zipfile, sys\n"
        "b = io.BytesIO()\n"
        "with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('FILE_ID.DIZ', 'a description\\r\\n')\n"
        "for i in range(" +
        std::to_string(kArchives) +
        "):\n"
        "    open(sys.argv[1] + '/A%05d.ZIP' % i, 'wb').write(b.getvalue())\n";
    write_file(dir / "make.py", script);
    ASSERT_EQ(
        run_shell("python3 '" + (dir / "make.py").string() + "' '" + dir.path().string() + "'"), 0);
    fs::remove(dir / "make.py");

    for (const auto delay : {milliseconds(300), milliseconds(1000), milliseconds(2000)}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " ms into the extraction");
        Terminal t(kelpot_options(dir.path()));
        ASSERT_TRUE(wait_for_question(t, seconds(60))) << t.dump();
        t.send("y");
        ASSERT_TRUE(t.wait_for_text("DIZ FILE CONTAINS:", seconds(30)));
        t.pump_for(delay);
        t.send_esc(milliseconds(0));
        ASSERT_TRUE(t.wait_for_text_at(10, 20, kCancelled, seconds(2))) << t.dump();
        ASSERT_TRUE(t.wait_exit(seconds(20)));
        int made = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() == ".DIZ") ++made;
        EXPECT_LT(made, kArchives);
        EXPECT_EQ(t.termios_difference(), "");
    }
}

// An Esc that a command reads is the command's: at MORE's prompt it turns the page and the
// run goes on.
TEST(Safety, EscReadByACommandStaysItsOwn) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    // More log lines than one page holds.
    for (int i = 0; i < 30; ++i)
        make_archive(dir / ("N" + std::to_string(i) + ".ZIP"), {{"README.TXT", "none\r\n"}});
    Terminal t(kelpot_options(dir.path()));
    ASSERT_TRUE(wait_for_question(t));
    t.send("y");
    ASSERT_TRUE(t.wait_for_text("-- More --", seconds(60))) << t.dump();
    t.send_esc();
    // The log's last line, on the next page.
    ASSERT_TRUE(t.wait_for_text("N9.ZIP -Contains NO FILE_ID.DIZ!", seconds(10)));
    const auto status = press_keys_until_end(t, seconds(60));
    ASSERT_TRUE(status) << t.dump();
    EXPECT_EQ(*status, exit_code(1)) << "KELPOT.ERR lists every archive";
    EXPECT_FALSE(t.text_on_screen(kCancelled)) << t.dump();
    EXPECT_TRUE(fs::exists(dir / "N29.DIZ"));
}

// Keys typed before the program starts are kept: an N typed ahead answers the question,
// and the dialog with the list was drawn first.
TEST(Safety, KeyTypedBeforeTheStartAnswersTheDialogShownFirst) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_archive(dir / "A.ZIP", {{"FILE_ID.DIZ", description("A")}});
    Options o = kelpot_options(dir.path());
    o.typed_ahead = "n";
    Terminal t(o);
    bool dialog_seen = false;
    t.watch([&] {
        dialog_seen = dialog_seen || (t.text_on_screen(kQuestion) && t.text_on_screen("A.ZIP"));
    });
    ASSERT_TRUE(t.wait_for_text(kClosingPrompt, seconds(30)));
    EXPECT_TRUE(dialog_seen);
    ASSERT_TRUE(press_keys_until_end(t));
    EXPECT_FALSE(fs::exists(dir / "A.DIZ"));  // N: nothing extracted
}

}  // namespace
}  // namespace e2e
