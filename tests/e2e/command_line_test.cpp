// kelpot on the Linux command line: options refused or obeyed before anything is touched,
// FOLDERs run one after the other, and their statuses combined.
#include <unistd.h>

#include "e2e_common.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

// kelpot without a display in `cwd`: `input` is a shell command whose output is its standard
// input; `args` are put on the shell line as they stand.
Outcome headless_run(const fs::path& cwd, const std::string& input, const std::string& args,
                     int timeout_s = 20) {
    const fs::path out = cwd.parent_path() / (cwd.filename().string() + ".out");
    const fs::path err = cwd.parent_path() / (cwd.filename().string() + ".err");
    const std::string line = "cd " + shell_quote(cwd.string()) + " && " + input + " | timeout " +
                             std::to_string(timeout_s) + " env -u COMSPEC KELPOT_DISPLAY=none " +
                             shell_quote(kelpot_binary().string()) + " " + args + " >" +
                             shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    Outcome r;
    r.status = run_shell(line);
    r.out = read_file(out);
    r.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

const std::string kDescription = "the description\r\n";

// A folder of one archive with a description and one without.
void make_pair(const fs::path& dir) {
    fs::create_directories(dir);
    make_archive(dir / "GOOD.ZIP", {{"FILE_ID.DIZ", kDescription}});
    make_archive(dir / "BARE.ZIP", {{"README.TXT", "no description\r\n"}});
}

struct RefusedCase {
    const char* name;
    const char* args;
    const char* err;
};

const RefusedCase kRefused[] = {
    {"unknown_long", "--bogus", "kelpot: unknown option '--bogus'\nTry 'kelpot --help'.\n"},
    {"near_miss_long", "--dryrun", "kelpot: unknown option '--dryrun'\nTry 'kelpot --help'.\n"},
    {"unknown_short", "-x", "kelpot: unknown option '-x'\nTry 'kelpot --help'.\n"},
    {"missing_folder", "/nonexistent", "kelpot: /nonexistent: No such file or directory\n"},
    {"a_file_not_a_folder", "GOOD.ZIP", "kelpot: GOOD.ZIP: Not a directory\n"},
    {"good_folder_then_missing", ". missing", "kelpot: missing: No such file or directory\n"},
};

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, StatusTwoAndTheFolderUntouched) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    const auto before = folder_contents(dir.path());
    const Outcome r = headless_run(dir.path(), "yes y", GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(folder_contents(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Refused, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, ShortHelpIsTheUsageAndTouchesNothing) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    const auto before = folder_contents(dir.path());
    const Outcome r = headless_run(dir.path(), "yes y", "-h");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Usage: kelpot [OPTION]... [FOLDER]...\n", 0), 0u) << r.out;
    EXPECT_EQ(folder_contents(dir.path()), before);
}

TEST(Folders, EachIsARunOfItsOwnInTheOrderGiven) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir top;
    make_pair(top / "one");
    fs::create_directories(top / "two");
    make_archive(top / "two" / "ONLY.ZIP", {{"FILE_ID.DIZ", kDescription}});
    fs::create_directories(top / "here");
    make_archive(top / "here" / "HERE.ZIP", {{"FILE_ID.DIZ", kDescription}});
    const auto here_before = folder_contents(top / "here");

    // Run from a third folder, which is not touched.
    const Outcome r =
        headless_run(top / "here", "yes y", shell_quote((top / "two").string()) + " ../one");
    EXPECT_EQ(r.status, 1) << "the worst of the runs: one has a placeholder\n" << r.err;
    EXPECT_EQ(folder_contents(top / "here"), here_before);

    auto one = folder_contents(top / "one");
    EXPECT_EQ(one["GOOD.DIZ"], kDescription);
    EXPECT_EQ(one["BARE.DIZ"], "BARE -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(one["KELPOT.ERR"],
              "BARE.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
    auto two = folder_contents(top / "two");
    EXPECT_EQ(two["ONLY.DIZ"], kDescription);
    EXPECT_FALSE(two.contains("KELPOT.ERR"));
    // The two runs' transcripts, the second folder's first.
    const std::size_t only = r.out.find("ONLY.ZIP");
    const std::size_t good = r.out.find("GOOD.ZIP");
    ASSERT_NE(only, std::string::npos) << r.out;
    ASSERT_NE(good, std::string::npos) << r.out;
    EXPECT_LT(only, good);
    EXPECT_EQ(r.out.find("HERE.ZIP"), std::string::npos);
}

TEST(Folders, ACancelStopsTheRunsStillToCome) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir top;
    make_pair(top / "first");
    make_pair(top / "second");
    const auto second_before = folder_contents(top / "second");
    // Standard input ends at the first question: the first run is cancelled.
    const Outcome r = headless_run(top.path(), "true", "first second");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(folder_contents(top / "second"), second_before);
}

}  // namespace
}  // namespace e2e
