// SPDX-License-Identifier: MIT
// kelpot on the Linux command line: options refused or obeyed before anything is touched,
// FOLDERs run one after the other, and their statuses combined.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "e2e_common.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// kelpot without a display in `cwd`: `input` is a shell command whose output is its standard
// input; `args` are put on the shell line as they stand.
Outcome headless_run(const fs::path& cwd, const std::string& input, const std::string& args,
                     int timeout_s = 20, const std::string& env = "") {
    // The parameters are reordered for run_headless so that `env` comes last and can be left out.
    // A test that sets `env` must therefore spell out the timeout too, as the Fatal test does.
    return run_headless(cwd, input, env, args, timeout_s);
}

// 15 letters and blanks plus CR LF make 17 bytes, the size the dry-run test expects in its text
// and in its report line. Changing this string means changing those literals as well.
const std::string kDescription = "the description\r\n";

// A folder of one archive with a description and one without.
void make_pair(const fs::path& dir) {
    // Creates missing parents and accepts a folder that exists, so callers can pass a fresh
    // TempDir as well as a subfolder not made yet.
    fs::create_directories(dir);
    make_archive(dir / "GOOD.ZIP", {{"FILE_ID.DIZ", kDescription}});
    // The archive without a FILE_ID.DIZ gets a placeholder, so a completed run over this pair ends
    // with status 1, not 0. Many expectations below rest on that.
    make_archive(dir / "BARE.ZIP", {{"README.TXT", "no description\r\n"}});
}

struct RefusedCase {
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Goes on the shell line unquoted, so blanks separate arguments: `. missing` is two FOLDERs.
    const char* args;
    // The whole of standard error, compared for equality, so one extra line fails the case.
    const char* err;
};

// The last row puts a good folder before a missing one: the good one must stay untouched too,
// which holds only if the FOLDERs are checked before the first run starts.
const RefusedCase kRefused[] = {
    {"unknown_long", "--bogus", "kelpot: unknown option '--bogus'\nTry 'kelpot --help'.\n"},
    {"near_miss_long", "--dryrun", "kelpot: unknown option '--dryrun'\nTry 'kelpot --help'.\n"},
    {"unknown_short", "-x", "kelpot: unknown option '-x'\nTry 'kelpot --help'.\n"},
    {"missing_folder", "/nonexistent", "kelpot: /nonexistent: No such file or directory\n"},
    {"a_file_not_a_folder", "GOOD.ZIP", "kelpot: GOOD.ZIP: Not a directory\n"},
    {"good_folder_then_missing", ". missing", "kelpot: missing: No such file or directory\n"},
};

class Refused : public testing::TestWithParam<RefusedCase> {};

// Takes the folder's contents before and after a refused command line and expects them equal,
// along with status 2, an empty standard output and the exact message.
TEST_P(Refused, StatusTwoAndTheFolderUntouched) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    const auto before = folder_contents(dir.path());
    // `yes y` answers without end, so a run that started in spite of the bad argument would go
    // through and change the folder. With empty input it would merely cancel, and the comparison
    // below could miss it.
    const Outcome r = headless_run(dir.path(), "yes y", GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(folder_contents(dir.path()), before);
}

// The lambda replaces GoogleTest's numbered suffixes with the row's `name`, so a failure names its
// case.
INSTANTIATE_TEST_SUITE_P(CommandLine, Refused, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, ShortHelpIsTheUsageAndTouchesNothing) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    const auto before = folder_contents(dir.path());
    const Outcome r = headless_run(dir.path(), "yes y", "-h");
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the very start, which makes this a prefix test: the
    // usage line must come first, whatever follows it.
    EXPECT_EQ(r.out.rfind("Usage: kelpot [OPTION]... [FOLDER]...\n", 0), 0u) << r.out;
    EXPECT_EQ(folder_contents(dir.path()), before);
}

// Two folders are given in an order that is not alphabetical, one absolute and one relative, and
// each must end up with its own descriptions and log. The order is read from the transcript on
// standard output.
TEST(Folders, EachIsARunOfItsOwnInTheOrderGiven) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir top;
    make_pair(top / "one");
    // This folder has a description for its one archive, so its own run gives 0; the combined
    // status of 1 comes from `one`.
    fs::create_directories(top / "two");
    make_archive(top / "two" / "ONLY.ZIP", {{"FILE_ID.DIZ", kDescription}});
    // The working folder holds an archive of its own, so that a run wrongly made there as well
    // would show as a new file or as HERE.ZIP in the transcript.
    fs::create_directories(top / "here");
    make_archive(top / "here" / "HERE.ZIP", {{"FILE_ID.DIZ", kDescription}});
    const auto here_before = folder_contents(top / "here");

    // Run from a third folder, which is not touched.
    const Outcome r =
        headless_run(top / "here", "yes y", shell_quote((top / "two").string()) + " ../one");
    EXPECT_EQ(r.status, 1) << "the worst of the runs: one has a placeholder\n" << r.err;
    EXPECT_EQ(folder_contents(top / "here"), here_before);

    // Not const, because operator[] may insert. A file that was not written reads as an empty
    // string and fails the comparison instead of throwing.
    auto one = folder_contents(top / "one");
    EXPECT_EQ(one["GOOD.DIZ"], kDescription);
    // The placeholder carries the archive's name without its extension, then fixed text: 4 + 25
    // characters and CR LF make the 31 bytes that the report tests give for BARE.DIZ.
    EXPECT_EQ(one["BARE.DIZ"], "BARE -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(one["KELPOT.ERR"],
              "BARE.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
    auto two = folder_contents(top / "two");
    EXPECT_EQ(two["ONLY.DIZ"], kDescription);
    // The log is left out where no archive lacks a description.
    EXPECT_FALSE(two.contains("KELPOT.ERR"));
    // The two runs' transcripts, the second folder's first.
    const std::size_t only = r.out.find("ONLY.ZIP");
    const std::size_t good = r.out.find("GOOD.ZIP");
    // Both positions must be real before they are compared: npos is the largest size_t, so a
    // missing GOOD.ZIP would satisfy the less-than below.
    ASSERT_NE(only, std::string::npos) << r.out;
    ASSERT_NE(good, std::string::npos) << r.out;
    EXPECT_LT(only, good);
    EXPECT_EQ(r.out.find("HERE.ZIP"), std::string::npos);
}

// Cancelling the first of two runs must also drop the second, so the check is on the second
// folder's contents as well as on status 3.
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

namespace e2e {
namespace {

// One shell line whose output cannot be written, or whose reader leaves, with the status and the
// message expected of it.
struct WriteCase {
    const char* name;
    const char* line;  // run in a folder holding GOOD.ZIP and BARE.ZIP; $K is bin/
    // The status of the whole pipeline, not necessarily that of a single program.
    int status;
    const char* said;  // the last line on standard error
};

// The DOS-style programs end their message with CR LF and kelpot with LF alone. For the usage
// error standard error itself is the full device, so nothing can be said and the status alone is
// checked.
const WriteCase kFullDisk[] = {
    {"kelpot_transcript", "yes y | KELPOT_DISPLAY=none \"$K/kelpot\" >/dev/full", 2,
     "kelpot: write error: No space left on device\n"},
    {"kelpot_help", "\"$K/kelpot\" --help >/dev/full", 2,
     "kelpot: write error: No space left on device\n"},
    {"kelpot_version", "\"$K/kelpot\" -V >/dev/full", 2,
     "kelpot: write error: No space left on device\n"},
    {"kelpot_usage_error", "\"$K/kelpot\" --bogus 2>/dev/full", 2, ""},
    {"pkunzip_listing", "\"$K/pkunzip\" -v GOOD.ZIP >/dev/full", 50,
     "pkunzip: write error: No space left on device\r\n"},
    {"pkunzip_extraction", "\"$K/pkunzip\" -e GOOD.ZIP >/dev/full", 50,
     "pkunzip: write error: No space left on device\r\n"},
    {"command_builtin", "\"$C\" /C DIR >/dev/full", 2,
     "command: write error: No space left on device\r\n"},
    // A reader that goes away is not a failure: the run carries on to its end.
    {"kelpot_reader_gone", "yes y | KELPOT_DISPLAY=none \"$K/kelpot\" | true", 1, ""},
};

class FullDisk : public testing::TestWithParam<WriteCase> {};

// Runs the row's line in an inner bash with standard error appended to a file, then checks the
// status and the end of that file.
TEST_P(FullDisk, AFailedWriteIsSaidAndFails) {
    KELPOT_E2E_REQUIRE_BINARIES();
    // The device may be absent or not writable, and without it no write would fail as the table
    // expects, so the test is skipped rather than failed.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const WriteCase& c = GetParam();
    TempDir dir;
    make_pair(dir.path());
    // Kept beside the temporary folder, not in it, so that the programs under test do not find an
    // extra file there. TempDir does not own it, hence the remove below.
    const fs::path err = dir.path().parent_path() / (dir.path().filename().string() + ".stderr");
    // Under pipefail a pipeline's status is that of its last command that failed.
    const std::string line = "cd " + shell_quote(dir.path().string()) +
                             " && K=" + shell_quote(kelpot_binary().parent_path().string()) +
                             " C=" + shell_quote(command_binary().string()) +
                             " env -u COMSPEC bash -o pipefail -c " +
                             shell_quote(std::string("PATH=\"$K:$PATH\"; ") + c.line) + " 2>>" +
                             shell_quote(err.string());
    // Because the row's line is quoted whole, the outer shell leaves `$K` and `$C` alone and the
    // inner bash expands them from its environment. With pipefail, `yes y | kelpot` gives kelpot's
    // 2 although `yes` fails as well when its reader leaves, since the rightmost failure counts.
    // COMSPEC is unset so that a value inherited from the tester's environment cannot play a part.
    const int status = run_shell(line);
    const std::string said = read_file(err);
    fs::remove(err);
    EXPECT_EQ(status, c.status) << said;
    // An empty `said` means the message is not checked, only the status.
    if (*c.said != '\0') {
        // Must stop the test when it fails: with a shorter text the subtraction below would wrap
        // round and substr would throw.
        ASSERT_GE(said.size(), std::strlen(c.said)) << said;
        EXPECT_EQ(said.substr(said.size() - std::strlen(c.said)), c.said);
    }
    // The comparison goes through string_view because two `const char*` would be compared by
    // address. The description shows that kelpot still extracted after `true` had closed its end
    // of the pipe.
    if (std::string_view(c.name) == "kelpot_reader_gone") {
        EXPECT_EQ(read_file(dir / "GOOD.DIZ"), kDescription) << "the run went on";
    }
}

INSTANTIATE_TEST_SUITE_P(StandardStreams, FullDisk, testing::ValuesIn(kFullDisk),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A condition that stops the run with an error, set up through the environment or the folder.
struct FatalCase {
    const char* name;
    // A shell assignment put before the command, or empty for none.
    const char* env;
    // Whether a folder takes the name TARNEL2.SEQ before the run, so that opening it as a work
    // file fails.
    bool work_file_a_folder;
    // Compared with the end of standard error, so the DOS report may come before it.
    const char* said;
};

// Each message joins the system's words for the failure with the BASIC error text in brackets.
const FatalCase kFatal[] = {
    {"work_file_is_a_folder", "", true,
     "kelpot: TARNEL2.SEQ: Is a directory (Path/File access error)\n"},
    {"comspec_names_no_program", "COMSPEC=/nonexistent/command", false,
     "kelpot: COMSPEC=/nonexistent/command: No such file or directory (Illegal function call)\n"},
};

class Fatal : public testing::TestWithParam<FatalCase> {};

// Provokes the failure, then expects status 2 and two things on standard error: the DOS report
// somewhere, and the plain message as its end.
TEST_P(Fatal, SaysWhatFailedAndWhyInTheSystemsWords) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const FatalCase& c = GetParam();
    TempDir dir;
    make_pair(dir.path());
    if (c.work_file_a_folder) fs::create_directory(dir / "TARNEL2.SEQ");
    // With no FOLDER argument kelpot works on the current folder, here the temporary one.
    const Outcome r = headless_run(dir.path(), "yes y", "", 20, c.env);
    EXPECT_EQ(r.status, 2) << r.err;
    // Beside the DOS report, as the last line.
    EXPECT_NE(r.err.find(" in line 0 of module KELPOT1  at address "), std::string::npos) << r.err;
    // Guards the subtraction below, which would wrap round if standard error were shorter than the
    // expected message.
    ASSERT_GE(r.err.size(), std::strlen(c.said)) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - std::strlen(c.said)), c.said) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Reports, Fatal, testing::ValuesIn(kFatal),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// -y: nobody at the keyboard, on a terminal as well as without one.
TEST(Yes, ARunOnATerminalGoesThroughWithoutAKey) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    // A log longer than a screen: MORE asks for a key per page.
    for (int i = 10; i < 40; ++i)
        make_archive(dir / ("NODIZ" + std::to_string(i) + ".ZIP"), {{"A.TXT", "a"}});
    // 30 archives without a description and the pair make 32, of which 31 get a placeholder; hence
    // the status of 1 expected at the end.
    Terminal t(kelpot_options(dir.path(), {"-y"}));
    // Set once and kept, because the dialog and the log's last page may both have left the screen
    // by the time the program has ended.
    bool asked = false, paged = false;
    t.watch([&] {
        // Once `asked` is true the screen is no longer searched for it. Looking for the first 28
        // characters is enough to recognise the question.
        asked = asked || t.text_on_screen(std::string(kQuestion.substr(0, 28)));
        paged = paged || t.text_on_screen("NODIZ39.ZIP -Contains NO FILE_ID.DIZ!");
    });
    // Not one key is typed: without -y the question would wait for ever.
    ASSERT_EQ(t.wait_exit(seconds(30)), exit_code(1)) << t.dump();
    EXPECT_TRUE(asked) << "the dialog is still drawn";
    EXPECT_TRUE(paged) << "MORE went on to the log's last page";
    EXPECT_EQ(read_file(dir / "GOOD.DIZ"), kDescription);
    EXPECT_EQ(read_file(dir / "NODIZ39.DIZ"), "NODIZ39 -Contains NO FILE_ID.DIZ\r\n");
    // No SEQ work file may be left in the folder after a run that completed.
    EXPECT_FALSE(has_seq_file(dir.path()));
    // An empty difference means the terminal's modes are back as they were; a program that left
    // them changed would spoil the user's shell.
    EXPECT_EQ(t.termios_difference(), "");
}

// `true` gives an input that ends at once, which without --yes cancels the run with status 3.
// Status 1 here shows that the end of input was not taken as an answer.
TEST(Yes, WithoutADisplayNoKeyIsNeeded) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    const Outcome r = headless_run(dir.path(), "true", "--yes", 10);
    EXPECT_EQ(r.status, 1) << r.err;
    // Standard input's end was never needed: only the summary is said.
    EXPECT_EQ(r.err, "kelpot: .: 2 archives, 1 descriptions, 1 placeholders (KELPOT.ERR)\n");
    EXPECT_EQ(read_file(dir / "GOOD.DIZ"), kDescription);
    // The question still appears in the transcript although nobody has to answer it.
    EXPECT_NE(r.out.find("Verify this list is Correct? <Y/N>"), std::string::npos);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Standard input that is not a terminal gives the keys on a terminal as it does without one.
struct PipedCase {
    const char* name;
    const char* keys;  // standard input's bytes
    // Expected of both runs, the one without a display and the one on a terminal.
    int status;
    // Whether GOOD.DIZ is in the folder afterwards.
    bool extracted;
};

// After `Y` the input is at its end, yet the run completes: 1 because of the placeholder for
// BARE.ZIP. `n` declines and is a normal end, 0. No key at all is a cancel, 3.
const PipedCase kPiped[] = {
    {"yes_then_the_end", "Y\n", 1, true},
    {"no", "n\n", 0, false},
    {"nothing_at_all", "", 3, false},
};

class PipedKeys : public testing::TestWithParam<PipedCase> {};

// Feeds the same bytes to a run without a display and to one on a terminal, in the same folder,
// and expects the same status and the same files from both.
TEST_P(PipedKeys, DoOnATerminalWhatTheyDoWithoutOne) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const PipedCase& c = GetParam();
    TempDir dir;
    make_pair(dir.path());
    const auto before = folder_contents(dir.path());
    // Lies outside the folder under test, or it would turn up in the contents compared below; it
    // has to be removed by hand for the same reason.
    const fs::path keys = dir.path().parent_path() / (dir.path().filename().string() + ".keys");
    write_file(keys, c.keys);
    const Outcome headless = headless_run(dir.path(), "cat " + shell_quote(keys.string()), "");
    EXPECT_EQ(headless.status, c.status) << headless.err;
    // The reference for the second run. Files that the first run added are deleted below,
    // KELPOT.ERR included, so that the second starts from the same state and cannot pass on
    // leftovers.
    const auto after_headless = folder_contents(dir.path());

    // The same keys again, on a terminal where nobody types.
    for (const auto& [name, data] : after_headless)
        if (!before.contains(name)) fs::remove(dir / name);
    Options o = kelpot_options(dir.path());
    // The file itself becomes standard input while the screen is still drawn on the terminal, so
    // the keys do not come from the keyboard.
    o.stdin_file = keys;
    Terminal t(o);
    EXPECT_EQ(t.wait_exit(seconds(30)), exit_code(c.status)) << t.dump();
    auto after_terminal = folder_contents(dir.path());
    // A cancelled run's listing keeps the free space of its moment.
    after_terminal.erase("TARNEL.SEQ");
    // The listing is taken out of both sides before they are compared, and its presence is checked
    // separately below, so a run that leaves it behind in just one of the modes still fails.
    auto expected = after_headless;
    expected.erase("TARNEL.SEQ");
    EXPECT_EQ(after_terminal, expected);
    EXPECT_EQ(folder_contents(dir.path()).contains("TARNEL.SEQ"),
              after_headless.contains("TARNEL.SEQ"));
    EXPECT_EQ(folder_contents(dir.path()).contains("GOOD.DIZ"), c.extracted);
    EXPECT_EQ(t.termios_difference(), "");
    fs::remove(keys);
}

INSTANTIATE_TEST_SUITE_P(Keys, PipedKeys, testing::ValuesIn(kPiped),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Ctrl+C: the run ends at once, as cancelled, with 130; Ctrl+Z: suspended and resumed.
TEST(Interrupt, CtrlCAtTheDialogEndsTheRunAtOnce) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    Terminal t(kelpot_options(dir.path()));
    // The key must not be sent earlier: before the dialog is up it would test some other moment of
    // the run.
    ASSERT_TRUE(wait_for_question(t)) << t.dump();
    t.send(keys::ctrl_c);
    // Esc would show "Execution cancelled" for 10 seconds first.
    ASSERT_EQ(t.wait_exit(seconds(6)), exit_code(130)) << t.dump();
    // Extraction starts only after the question is answered, so no description may exist yet.
    EXPECT_FALSE(fs::exists(dir / "GOOD.DIZ"));
    EXPECT_EQ(t.termios_difference(), "");
}

// Interrupts a long extraction and then looks at each archive: its description is either absent or
// complete, and the intermediate FILE_ID.DIZ is gone.
TEST(Interrupt, CtrlCDuringTheExtractionLeavesNoArchiveHalfDone) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    // Enough archives for the extraction (which starts no process) to last a while.
    constexpr int kArchives = 3000;
    // One Python process writes the whole set. The names run from A10.ZIP for i = 0 to A3009.ZIP
    // for i = 2999; they fit 8.3, so each description's name can be predicted below.
    const std::string script =
        "import io, zipfile, sys\n"
        "for i in range(" +
        std::to_string(kArchives) +
        "):\n"
        "    with zipfile.ZipFile(sys.argv[1] + '/A%d.ZIP' % (10 + i), 'w') as z:\n"
        "        z.writestr('FILE_ID.DIZ', 'description %d\\r\\n' % i)\n";
    write_file(dir / "make.py", script);
    ASSERT_EQ(
        run_shell("python3 '" + (dir / "make.py").string() + "' '" + dir.path().string() + "'"), 0);
    // Removed before kelpot starts, so the folder holds nothing but the archives.
    fs::remove(dir / "make.py");
    Terminal t(kelpot_options(dir.path()));
    // Given up to 60 seconds, because 3000 archives have to be listed before the question appears.
    ASSERT_TRUE(wait_for_question(t, seconds(60))) << t.dump();
    t.send("y");
    // Seeing a rename shows that the extraction is under way. A Ctrl+C sent straight after the `y`
    // might arrive before the first archive.
    ASSERT_TRUE(t.wait_for_text("Renaming: FILE_ID.DIZ to A")) << t.dump();
    t.send(keys::ctrl_c);
    ASSERT_EQ(t.wait_exit(seconds(20)), exit_code(130)) << t.dump();
    EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ")) << "a description between extraction and rename";
    int described = 0;
    for (int i = 0; i < kArchives; ++i) {
        const fs::path diz = dir / ("A" + std::to_string(10 + i) + ".DIZ");
        if (!fs::exists(diz)) continue;
        ++described;
        // Name and text are 10 apart: A10.DIZ must say `description 0`. Checking the full text
        // catches a truncated file as well as one stored under another archive's name.
        EXPECT_EQ(read_file(diz), "description " + std::to_string(i) + "\r\n");
    }
    // The lower bound shows that the extraction had begun and the upper that it did not finish. If
    // a fast machine got through the whole set before the key took effect, the upper one would
    // fail; raise kArchives then.
    EXPECT_GE(described, 1);
    EXPECT_LT(described, kArchives) << "the run stopped";
    EXPECT_EQ(t.termios_difference(), "");
}

TEST(Interrupt, TheInterruptSignalEndsARunWithoutADisplayTheSameWay) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    Options o = kelpot_options(dir.path());
    // Turns the display off although there is a terminal, so the transcript is what appears on it.
    o.env.emplace_back("KELPOT_DISPLAY", "none");
    Terminal t(o);
    ASSERT_TRUE(t.wait_for_text("Verify this list is Correct? <Y/N>")) << t.dump();
    // Sent as a signal, not typed, unlike the Ctrl+C tests above; the status must be the same 130.
    t.kill(SIGINT);
    ASSERT_EQ(t.wait_exit(seconds(6)), exit_code(130)) << t.dump();
    EXPECT_FALSE(fs::exists(dir / "GOOD.DIZ"));
}

// Checks suspension from the shell's side: bash reports the stop, resumes the job, and finally
// prints the status kelpot ended with.
TEST(Interrupt, CtrlZSuspendsAndFgDrawsTheScreenAgain) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    // A shell with job control runs kelpot as a job of its own, then takes it back with fg.
    Options o = kelpot_options(dir.path());
    // `$?` after kelpot tells how it was stopped, and `$?` after fg is the status of the resumed
    // job. The output of fg is dropped because it would print the command's name onto the screen.
    const std::string script = shell_quote(kelpot_binary().string()) +
                               "; echo \"[stopped $?]\"; fg >/dev/null; echo \"[ended $?]\"";
    // -m turns on job control, which a bash started with -c does not have by default; without it
    // fg would fail. The two --no options keep the user's startup files out of the test.
    o.argv = {"/bin/bash", "--norc", "--noprofile", "-m", "-c", script};
    Terminal t(o);
    ASSERT_TRUE(wait_for_question(t)) << t.dump();
    // The dialog drawn to its end and the key awaited.
    wait_quiet(t, kQuietSpell, Clock::now() + seconds(5), [] { return false; });
    // The byte that Ctrl+Z produces.
    t.send("\x1a");
    // 128 + SIGTSTP. The shell says it and takes kelpot back with fg at once, and kelpot
    // draws the whole screen over the line: on a busy machine the line may be gone before
    // the screen is looked at, so it is looked for in what was written.
    const std::string stopped = "[stopped 148]";
    ASSERT_TRUE(t.wait_for([&] { return t.output().find(stopped) != std::string::npos; },
                           seconds(20), "\"" + stopped + "\""))
        << t.dump();
    // fg: the dialog is drawn again and answers as before.
    const std::size_t stopped_at = t.output().find(stopped) + stopped.size();
    // The search begins after the `stopped` marker. The dialog's first drawing is still in the
    // output, so a search from the start would succeed even if nothing were drawn again.
    ASSERT_TRUE(t.wait_for(
        [&] {
            return t.output().find("Verify this list is Correct?", stopped_at) != std::string::npos;
        },
        seconds(20), "the dialog drawn again"))
        << t.dump();
    ASSERT_TRUE(wait_for_question(t)) << t.dump();
    t.send("n");
    ASSERT_TRUE(finish_closing(t, dir.path())) << t.dump();
    // Declining gives status 0, and fg hands it on, so the marker shows a normal end after the
    // resume.
    ASSERT_TRUE(t.wait_for_text("[ended 0]")) << t.dump();
    EXPECT_FALSE(fs::exists(dir / "GOOD.DIZ"));
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// --report: a line per archive that says what was stored and precisely why not.
TEST(Report, NamesEachReasonOfAHostileFolder) {
    // The folder gets one archive for each way a description can be missed, next to good ones. The
    // report is then parsed into a map and compared whole, so an extra or missing line fails too.
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir top;
    const fs::path dir = top / "hostile";
    fs::create_directories(dir);
    make_archive(dir / "GOOD.ZIP", {{"FILE_ID.DIZ", kDescription}});
    make_archive(dir / "BARE.ZIP", {{"README.TXT", "none\r\n"}});
    make_archive(dir / "ENC.ZIP", {{"FILE_ID.DIZ", kDescription}}, Tool::InfoZip, "secret");
    make_archive(dir / "CRC.ZIP", {{"FILE_ID.DIZ", "KELPOT TEST description\r\n"}}, Tool::Python,
                 "", true);
    {
        // Byte 3 of the text is `P`; flipping bit 0x20 makes it `p`. The length and structure of
        // the archive stay valid and only the checksum is wrong. This needs the text to lie
        // uncompressed in the file, or find would not locate it.
        std::string bytes = read_file(dir / "CRC.ZIP");
        bytes[bytes.find("KELPOT TEST") + 3] ^= 0x20;
        write_file(dir / "CRC.ZIP", bytes);
    }
    make_archive(dir / "CUT.ZIP", {{"FILE_ID.DIZ", std::string(3000, 'x')}}, Tool::Python, "",
                 true);
    // 3000 bytes of data cut to 200 leave the member incomplete and drop the directory that a ZIP
    // keeps at its end. Compressed, 3000 equal letters might fit in 200 bytes, so this too relies
    // on uncompressed data.
    fs::resize_file(dir / "CUT.ZIP", 200);
    write_file(dir / "JUNK.ZIP", "this is not an archive\r\n");
    make_archive(dir / "INWAY.ZIP", {{"FILE_ID.DIZ", kDescription}});
    // A folder already bears the name the description should get, so the extraction can succeed
    // but the rename cannot.
    fs::create_directory(dir / "INWAY.DIZ");
    // A name with a tab and a byte that is not UTF-8.
    make_archive(dir / "ta\tb\xFF.zip", {{"FILE_ID.DIZ", kDescription}});
    // Root may read a file whatever its permission bits, so the unreadable archive is made, and
    // expected, only for other users.
    const bool as_root = ::geteuid() == 0;
    if (!as_root) {
        make_archive(dir / "LOCKED.ZIP", {{"FILE_ID.DIZ", kDescription}});
        fs::permissions(dir / "LOCKED.ZIP", fs::perms::none);
    }

    // The report's name is relative to the working folder, so it lands beside `hostile` and not
    // among the archives.
    const Outcome r = headless_run(top.path(), "true", "-y --report=report.tsv hostile");
    EXPECT_EQ(r.status, 1) << r.err;
    std::map<std::string, std::string> lines;  // by 8.3 name
    const std::string report = read_file(top / "report.tsv");
    std::size_t at = report.find('\n');
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_EQ(report.substr(0, at),
              "folder\tarchive\t8.3 name\tNAME.DIZ written\tresult\treason\tbytes");
    // `at` is the line feed that ended the previous line. The loop stops once nothing follows it,
    // so a last line without a line feed trips the assertion inside.
    for (std::size_t start = at + 1; start < report.size(); start = at + 1) {
        at = report.find('\n', start);
        ASSERT_NE(at, std::string::npos) << "the last line is not ended";
        const std::string line = report.substr(start, at - start);
        std::vector<std::string> fields;
        // The `<=` keeps an empty last field. INWAY.ZIP's line ends with a tab: f then equals the
        // line's size, one more pass adds an empty string, and the count is 7 instead of 6.
        for (std::size_t f = 0, tab; f <= line.size(); f = tab + 1) {
            tab = line.find('\t', f);
            if (tab == std::string::npos) tab = line.size();
            fields.push_back(line.substr(f, tab - f));
        }
        ASSERT_EQ(fields.size(), 7u) << line;
        EXPECT_EQ(fields[0], "hostile");
        // Keyed by the short name, which is unique within a folder, so the comparison does not
        // depend on the order of the report's lines.
        lines[fields[2]] =
            fields[1] + "|" + fields[3] + "|" + fields[4] + "|" + fields[5] + "|" + fields[6];
    }
    // Each value is the long name, the file written, the result, the reason and the size.
    // Placeholder sizes follow the name: 27 bytes plus the stem, so 30 for ENC and 31 for JUNK.
    // The tab and the odd byte in the last name are expected escaped, since a raw tab would split
    // the field.
    std::map<std::string, std::string> expected = {
        {"GOOD.ZIP", "GOOD.ZIP|GOOD.DIZ|description||" + std::to_string(kDescription.size())},
        {"BARE.ZIP", "BARE.ZIP|BARE.DIZ|placeholder|no FILE_ID.DIZ|31"},
        {"ENC.ZIP", "ENC.ZIP|ENC.DIZ|placeholder|encrypted|30"},
        {"CRC.ZIP", "CRC.ZIP|CRC.DIZ|placeholder|CRC error|30"},
        {"CUT.ZIP", "CUT.ZIP|CUT.DIZ|placeholder|truncated|30"},
        {"JUNK.ZIP", "JUNK.ZIP|JUNK.DIZ|placeholder|not a ZIP|31"},
        {"INWAY.ZIP", "INWAY.ZIP||failed|rename failed: a folder named INWAY.DIZ is in the way|"},
        {"TA_B_~1.ZIP",
         "ta\\tb\\xFF.zip|TA_B_~1.DIZ|description||" + std::to_string(kDescription.size())},
    };
    if (!as_root)
        expected["LOCKED.ZIP"] =
            "LOCKED.ZIP|LOCKED.DIZ|placeholder|cannot be read: Permission denied|33";
    EXPECT_EQ(lines, expected) << report;
    // The log keeps its DOS lines.
    EXPECT_NE(read_file(dir / "KELPOT.ERR")
                  .find("CRC.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n"),
              std::string::npos);
}

TEST(Report, ToStandardOutputBesideTheDisplay) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    Options o = kelpot_options(dir.path(), {"-y", "--report=-"});
    // Outside the folder, so that kelpot does not work beside its own output; deleted by hand once
    // read.
    o.stdout_file = dir.path().parent_path() / (dir.path().filename().string() + ".tsv");
    Terminal t(o);
    ASSERT_EQ(t.wait_exit(seconds(30)), exit_code(1)) << t.dump();
    const std::string report = read_file(*o.stdout_file);
    fs::remove(*o.stdout_file);
    // Equality shows that nothing of the display got into standard output. BARE comes before GOOD
    // although make_pair creates them the other way round.
    EXPECT_EQ(report,
              "folder\tarchive\t8.3 name\tNAME.DIZ written\tresult\treason\tbytes\n"
              ".\tBARE.ZIP\tBARE.ZIP\tBARE.DIZ\tplaceholder\tno FILE_ID.DIZ\t31\n"
              ".\tGOOD.ZIP\tGOOD.ZIP\tGOOD.DIZ\tdescription\t\t" +
                  std::to_string(kDescription.size()) + "\n");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// -r: one run per folder that holds archives, below each FOLDER, in sorted order.
TEST(Recursive, ATreeGivesARunPerFolderWithArchivesAndItsSummary) {
    // The tree has an empty folder, a hidden one, a nested one and a link. Three runs must come
    // out of it, for `hidden`, `linked` and `linked/sub`.
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir top;
    for (const char* folder : {"empty", "hidden/.secret", "linked/sub"})
        fs::create_directories(top / "tree" / folder);
    make_archive(top / "tree" / "hidden" / "A.ZIP", {{"FILE_ID.DIZ", kDescription}});
    make_archive(top / "tree" / "hidden" / ".secret" / "H.ZIP", {{"README.TXT", "x"}});
    make_archive(top / "tree" / "linked" / "B.ZIP", {{"README.TXT", "x"}});
    make_archive(top / "tree" / "linked" / "sub" / "C.ZIP", {{"README.TXT", "x"}});
    // The target is relative to the folder holding the link, so it leads to tree/hidden. Following
    // it would run that folder a second time.
    fs::create_directory_symlink("../hidden", top / "tree" / "linked" / "link");
    const auto secret_before = folder_contents(top / "tree" / "hidden" / ".secret");

    const Outcome r = headless_run(top.path(), "true", "-y -r tree");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err,
              "kelpot: tree/hidden: 1 archives, 1 descriptions, 0 placeholders\n"
              "kelpot: tree/linked: 1 archives, 0 descriptions, 1 placeholders (KELPOT.ERR)\n"
              "kelpot: tree/linked/sub: 1 archives, 0 descriptions, 1 placeholders "
              "(KELPOT.ERR)\n");
    EXPECT_TRUE(fs::is_empty(top / "tree" / "empty"));
    EXPECT_EQ(read_file(top / "tree" / "hidden" / "A.DIZ"), kDescription);
    EXPECT_FALSE(fs::exists(top / "tree" / "hidden" / "KELPOT.ERR"));
    // The archive in the folder whose name starts with a dot was not run, or a placeholder and a
    // log would have appeared there.
    EXPECT_EQ(folder_contents(top / "tree" / "hidden" / ".secret"), secret_before);
    for (const char* folder : {"linked", "linked/sub"}) {
        // One line each: the archive in `linked/sub` is logged in its own folder and not in the
        // parent's as well.
        const std::string log = read_file(top / "tree" / folder / "KELPOT.ERR");
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << folder << ":\n" << log;
    }
    // The link was not followed: its target was run once, under its own name.
    EXPECT_EQ(r.out.find("tree/linked/link"), std::string::npos);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3);
}

TEST(Recursive, NothingToRunIsSaidAndTouchesNothing) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir top;
    fs::create_directories(top / "none" / "deeper");
    // No -y is needed: with nothing to run no question comes up, so the empty input does not
    // cancel anything and the status is 0.
    const Outcome r = headless_run(top.path(), "true", "-r none");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kelpot: no folder with archives found\n");
    EXPECT_TRUE(fs::is_empty(top / "none" / "deeper"));
}

TEST(Summary, QuietDropsIt) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    // Two short options in one word. The q removes the summary but leaves the status at 1.
    const Outcome r = headless_run(dir.path(), "true", "-yq");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(Summary, ACancelledRunSaysHowFarItGot) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    // Standard input ends at the question: the run is cancelled before any archive.
    const Outcome r = headless_run(dir.path(), "true", ".");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("kelpot: .: cancelled after 0 of 2\n"), std::string::npos) << r.err;
}

TEST(Progress, WithoutADisplayOnAStandardErrorTerminalAndGoneAtTheEnd) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_pair(dir.path());
    Options o = kelpot_options(dir.path(), {"-y"});
    o.env.emplace_back("KELPOT_DISPLAY", "none");
    // With standard output sent to a file, what reaches the terminal comes from standard error,
    // where the progress is shown.
    o.stdout_file = dir.path().parent_path() / (dir.path().filename().string() + ".out");
    Terminal t(o);
    ASSERT_EQ(t.wait_exit(seconds(30)), exit_code(1)) << t.dump();
    fs::remove(*o.stdout_file);
    // The output keeps what was written even after it was overwritten, so both steps can be found
    // at the end. The leading carriage return puts each step on the same line.
    EXPECT_NE(t.output().find("\rkelpot: 1 of 2 archives"), std::string::npos)
        << escaped(t.output());
    EXPECT_NE(t.output().find("\rkelpot: 2 of 2 archives"), std::string::npos)
        << escaped(t.output());
    // The screen, unlike the output, shows only the final state: the progress must be wiped and
    // the summary left.
    EXPECT_FALSE(t.text_on_screen("of 2 archives")) << t.dump();
    EXPECT_TRUE(t.text_on_screen("kelpot: .: 2 archives, 1 descriptions")) << t.dump();
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Every file below `dir` (hidden ones and folders too) with its contents.
std::map<std::string, std::string> tree_contents(const fs::path& dir) {
    std::map<std::string, std::string> all;
    // The iterator does not enter linked folders by default, and its order is unspecified; the map
    // sorts the names, so two results can be compared directly.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        // Folders get a fixed text, so one that appears or vanishes is noticed even when it is
        // empty.
        all[name] = e.is_regular_file() ? read_file(e.path()) : std::string("(folder)");
    }
    return all;
}

// Compares the whole tree before and after, then looks for each announced outcome in the text and
// in the report, which share standard output here.
TEST(DryRun, SaysWhatWouldBeStoredAndChangesNothing) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir top;
    make_pair(top / "one");
    // An existing description makes GOOD.DIZ `replaced`, while BARE.DIZ is `new`.
    write_file(top / "one" / "GOOD.DIZ", "an old description\r\n");
    fs::create_directories(top / "two");
    make_archive(top / "two" / "JUNK.ZIP", {{"FILE_ID.DIZ", kDescription}});
    write_file(top / "two" / "JUNK.ZIP", "not an archive");
    make_archive(top / "two" / "INWAY.ZIP", {{"FILE_ID.DIZ", kDescription}});
    fs::create_directory(top / "two" / "INWAY.DIZ");
    const auto before = tree_contents(top.path());

    // Neither -y nor an answer is given. A dry run asks nothing, so the empty input does not
    // cancel it.
    const Outcome r = headless_run(top.path(), "true", "--dry-run --report=- one two");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(tree_contents(top.path()), before) << "nothing in any folder changed";
    // Each text is searched for on its own, so the order of the lines is not part of the test.
    for (const char* said : {
             "one/BARE.ZIP: BARE.DIZ new, placeholder (no FILE_ID.DIZ)\n",
             "one/GOOD.ZIP: GOOD.DIZ replaced, 17 bytes:\n    the description\n",
             "two/JUNK.ZIP: JUNK.DIZ new, placeholder (not a ZIP)\n",
             "two/INWAY.ZIP: rename failed: a folder named INWAY.DIZ is in the way\n",
             "one\tGOOD.ZIP\tGOOD.ZIP\tGOOD.DIZ\twould be description\t\t17\n",
             "one\tBARE.ZIP\tBARE.ZIP\tBARE.DIZ\twould be placeholder\tno FILE_ID.DIZ\t31\n",
         })
        EXPECT_NE(r.out.find(said), std::string::npos) << said << "\nin\n" << r.out;
    EXPECT_EQ(r.out.find("Verify this list"), std::string::npos) << "no screen";
    EXPECT_NE(r.err.find("kelpot: one: 2 archives, would store 1 descriptions, 1 placeholders"),
              std::string::npos)
        << r.err;
}

// A pkunzip in front of the real one that notes every start.
fs::path counting_extractor(const TempDir& dir) {
    // `bin` and the `starts` file lie directly in the given folder. The caller runs kelpot on a
    // subfolder, so neither is mistaken for part of the tree.
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    // The script adds its arguments as one line to `starts` and then becomes the real program
    // through exec, so output, signals and status are those of the real one.
    write_file(bin / "pkunzip", "#!/bin/sh\necho \"$@\" >> " +
                                    shell_quote((dir / "starts").string()) + "\nexec " +
                                    shell_quote(pkunzip_binary().string()) + " \"$@\"\n");
    fs::permissions(bin / "pkunzip", fs::perms::owner_all);
    return bin;
}

// Three runs on one tree: a full one, one with -u and nothing changed, and one with -u after a
// single archive was made newer. The notes in `starts` tell which archives were extracted.
TEST(Update, ARerunOnAnUnchangedTreeStartsNoExtractor) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir top;
    make_pair(top / "tree" / "one");
    fs::create_directories(top / "tree" / "two");
    make_archive(top / "tree" / "two" / "ONLY.ZIP", {{"FILE_ID.DIZ", kDescription}});
    const fs::path bin = counting_extractor(top);
    // `$PATH` stays in double quotes for the shell that runs kelpot to expand; the folder in front
    // makes the counting script win over the real extractor.
    const std::string path = "PATH=" + shell_quote(bin.string()) + ":\"$PATH\"";
    Outcome r = headless_run(top.path(), "true", "-y -r tree", 20, path);
    ASSERT_EQ(r.status, 1) << r.err;
    const std::string starts = read_file(top / "starts");
    // One start for each of the three archives shows that the counting script is really in use;
    // otherwise its silence in the next run would prove nothing.
    ASSERT_EQ(std::count(starts.begin(), starts.end(), '\n'), 3) << starts;
    // Removed so that the mere existence of the file tells whether a later run started the
    // extractor.
    fs::remove(top / "starts");
    const auto done = tree_contents(top / "tree");
    // Only files are timed. Equal contents would not reveal a file rewritten with the same bytes,
    // but its time does.
    std::map<std::string, fs::file_time_type> times;
    for (const auto& [name, data] : done)
        if (fs::is_regular_file(top / "tree" / name))
            times[name] = fs::last_write_time(top / "tree" / name);

    r = headless_run(top.path(), "true", "-y -u -r tree", 20, path);
    // 0 although the first run gave 1: the placeholder from that run is still there, but none was
    // stored in this one.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(top / "starts")) << read_file(top / "starts");
    EXPECT_EQ(tree_contents(top / "tree"), done) << "every description and the log as they were";
    for (const auto& [name, when] : times)
        EXPECT_EQ(fs::last_write_time(top / "tree" / name), when) << name;

    // An archive newer than its description is extracted again, and only it; the log keeps
    // the line of the archive left as it is.
    const fs::path good = top / "tree" / "one" / "GOOD.ZIP";
    // An hour ahead is well past the description's time, so the result does not hang on how finely
    // the file system stores times.
    fs::last_write_time(good, fs::file_time_type::clock::now() + std::chrono::hours(1));
    r = headless_run(top.path(), "true", "-y -u -r tree", 20, path);
    EXPECT_EQ(r.status, 0) << r.err;
    // Equality with one line shows both that GOOD was extracted once and that no other archive
    // was.
    EXPECT_EQ(read_file(top / "starts"), "-e GOOD FILE_ID.DIZ\n");
    // `done` is const, so at() is used where operator[] would not compile.
    EXPECT_EQ(read_file(top / "tree" / "one" / "KELPOT.ERR"), done.at("one/KELPOT.ERR"));
}

}  // namespace
}  // namespace e2e
