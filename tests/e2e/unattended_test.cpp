// SPDX-License-Identifier: MIT
// kelpot in scripts, cron and plain terminals: the transcript without a display, keys from
// standard input, the end of input, the exit statuses, --help and --version, the extractor
// looked for before anything is deleted, and the terminal's manners.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>

#include "e2e_common.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Sets (or replaces) a variable of the child's environment.
void set_env(Options& o, const std::string& name, const std::string& value) {
    // The environment is a list of pairs, so appending a name it already holds would leave two
    // entries; the first match is overwritten in place, and the append is reached only when the
    // name is absent.
    for (auto& [k, v] : o.env)
        if (k == name) {
            v = value;
            return;
        }
    o.env.emplace_back(name, value);
}

// Hits may overlap, because the search resumes one character after the last one: "aa" is counted
// twice in "aaa". An empty `what` matches at every position and gives text.size() + 1.
std::size_t count_of(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + 1))
        ++n;
    return n;
}

// The three high bytes are code page 437 shading characters. The .DIZ on disk has to keep them as
// they are, while the transcript shows them as UTF-8. The blank after \xB2 also ends that escape,
// which would take in a hex digit that followed directly.
const std::string kDescriptionA = "A's own description\r\n\xB0\xB1\xB2 line two\r\n";
const std::string kDescriptionC = "C has one too\r\n";
// Held without a line ending because it is compared in two forms: ended by \n in the transcript
// and by \r\n in KELPOT.ERR.
const std::string kLogLineB = "B.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.";

// A headless run: `input` is a shell command whose output is kelpot's standard input.
Outcome headless(const fs::path& dir, const std::string& input, const std::string& env = "",
                 const std::string& args = "", int timeout_s = 5) {
    return run_headless(dir, input, env, args, timeout_s);
}

// B is the only archive without a description, so it decides the status: a full run answered Y
// ends with 1 when B is there and with 0 when it is not. A and C have different texts, so a
// description stored under the wrong name shows.
void make_abc(const TempDir& dir, bool with_b = true) {
    make_archive(dir / "A.ZIP", {{"README.TXT", "read me\r\n"}, {"FILE_ID.DIZ", kDescriptionA}});
    if (with_b) make_archive(dir / "B.ZIP", {{"README.TXT", "nothing to describe it\r\n"}});
    make_archive(dir / "C.ZIP", {{"FILE_ID.DIZ", kDescriptionC}});
}

struct KeysCase {
    // Becomes the suffix of the test's name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* name;
    const char* input;
};

class HeadlessKeys : public testing::TestWithParam<KeysCase> {};

// The two inputs differ in what follows the answer: "yes y" never runs out of keys, while "echo Y"
// gives one line and then the end of input, so the later waits have to end without a key. Both
// must leave the same files.
TEST_P(HeadlessKeys, AnswerTheQuestionAndEndEveryWait) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_abc(dir);
    const Outcome r = headless(dir.path(), GetParam().input);
    EXPECT_EQ(r.status, 1) << "KELPOT.ERR lists B (124: the run did not end within 5 s)\n" << r.err;
    EXPECT_NE(r.out.find("Renaming: FILE_ID.DIZ to A.DIZ\n"), std::string::npos) << r.out;
    // The transcript is text for the host: the archive's \r\n has become \n and the bytes B0 B1 B2
    // have become ░▒▓.
    EXPECT_NE(r.out.find("A's own description\n░▒▓ line two\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kLogLineB + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "an escape sequence in the transcript";
    // A copy that can be changed, since operator[] needs one. A missing file reads as an empty
    // string there and so fails the comparison with its expected text.
    auto after = folder_contents(dir.path());
    EXPECT_EQ(after["A.DIZ"], kDescriptionA);
    EXPECT_EQ(after["B.DIZ"], "B -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(after["C.DIZ"], kDescriptionC);
    // Comparing the whole file also proves that A and C are not logged.
    EXPECT_EQ(after["KELPOT.ERR"], kLogLineB + "\r\n");
    EXPECT_FALSE(has_seq_file(dir.path()));
}

// The lambda's text completes the test name, as in
// Input/HeadlessKeys.AnswerTheQuestionAndEndEveryWait/yes, which is what a filter has to match.
INSTANTIATE_TEST_SUITE_P(Input, HeadlessKeys,
                         testing::Values(KeysCase{"yes", "yes y"}, KeysCase{"echo", "echo Y"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Headless, TheTranscriptHoldsEveryScreensLinesInOrder) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_abc(dir, false);
    const Outcome r = headless(dir.path(), "echo y");
    EXPECT_EQ(r.status, 0) << "every archive gave its description\n" << r.err;
    // The banner, the graphics screen's texts and the extraction, one after the other.
    const char* const in_order[] = {
        "KELPOT 'THE FAST BLURBMILL' v1.1\n",
        "Loading directory.. One moment please\n",
        "File being confirmed:\n",
        "Verify this list is Correct? <Y/N>\n",
        "> KELPOT V1.1 <\n",
        "A.ZIP\nC.ZIP\n",
        "Processing..PKUNZIP Files\n",
        "A.zip\n~~~~~~~~~~~~\nDIZ FILE CONTAINS:\n",
        "Renaming: FILE_ID.DIZ to C.DIZ\n",
        "Hit any key to continue...\n",
    };
    // Each search starts one character after the beginning of the previous hit, so the texts have
    // to begin in this order, though other output may stand between them.
    std::size_t at = 0;
    for (const char* text : in_order) {
        const std::size_t found = r.out.find(text, at);
        // This has to stop the test: npos + 1 wraps round to 0, and the next text would be
        // searched from the top again, hiding a wrong order.
        ASSERT_NE(found, std::string::npos) << "\"" << text << "\" after offset " << at << " in\n"
                                            << r.out;
        at = found + 1;
    }
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(Headless, NoAnswersNothingAndEndsWithZero) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_abc(dir);
    // The comparison covers names and contents, so a log or work file left behind fails the test
    // as surely as a changed archive.
    const auto before = folder_contents(dir.path());
    const Outcome r = headless(dir.path(), "echo n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder_contents(dir.path()), before);
}

TEST(Headless, EmptyInputAtTheQuestionCancelsAndDeletesNothing) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_abc(dir);
    // Planted because a confirmed run remakes the description of a listed archive: if the deletion
    // came before the answer, this text would be gone.
    write_file(dir / "A.DIZ", "the description of an earlier run\r\n");
    // `true` prints nothing, so the very first read meets the end of input. That counts as a
    // cancel with status 3, unlike a typed N, which ends with 0.
    const Outcome r = headless(dir.path(), "true");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.out.find("Execution cancelled\n"), std::string::npos) << r.out;
    // Exactly once: later waits that meet the same end of input must not repeat the message.
    EXPECT_EQ(count_of(r.err, "standard input ended"), 1u) << r.err;
    auto after = folder_contents(dir.path());
    EXPECT_EQ(after["A.DIZ"], "the description of an earlier run\r\n") << "a .DIZ was deleted";
    // count() is used because operator[] would add the name it is asked about.
    EXPECT_FALSE(after.count("B.DIZ"));
    EXPECT_FALSE(after.count("KELPOT.ERR"));
}

TEST(Headless, CronWithoutTerminalOrInputEndsByItself) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_abc(dir);
    // The error file lies beside the test folder, not in it, so that it never appears among the
    // folder's contents.
    const fs::path err = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    // setsid starts the program in a session without a controlling terminal, and -w makes it wait
    // and hand on the exit status. KELPOT_DISPLAY is unset so that the program has to find out by
    // itself that there is no terminal. If it hung, timeout would end it and the status would be
    // 124 instead of 3.
    const int status = run_shell("cd " + shell_quote(dir.path().string()) +
                                 " && env -u KELPOT_DISPLAY -u COMSPEC timeout 20 setsid -w " +
                                 shell_quote(kelpot_binary().string()) +
                                 " </dev/null >/dev/null 2>" + shell_quote(err.string()));
    const std::string said = read_file(err);
    fs::remove(err);
    EXPECT_EQ(status, 3) << said;
    EXPECT_EQ(count_of(said, "no terminal"), 1u) << said;
    EXPECT_EQ(count_of(said, "standard input ended"), 1u) << said;
    EXPECT_FALSE(folder_contents(dir.path()).count("B.DIZ"));
}

TEST(Headless, HelpScreensSixLines) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    // Help asks nothing, so empty input must neither cancel the run nor add a message: the status
    // is 0, not the 3 that an unanswered question gives.
    const Outcome r = headless(dir.path(), "true", "", "/?");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "\nKELPOT 'THE FAST BLURBMILL' v1.1\n" + std::string(68, '~') +
            "\n\n"
            "USAGE:  KELPOT.[exe] [/?]-For this help screen.\n"
            "        Make sure PKUNZIP.EXE is in your PATH!\n"
            "\n"
            "KELPOT -Rips out FILE_ID.DIZ from ZIP files and renames to {ZIP FILE NAME}.DIZ!\n"
            "        It also keeps a log 'KELPOT.ERR' containing the files without DIZ files\n"
            "        and/or files with ZIP 'CRC' errors!  Excellent to use before backups!\n");
    // The folder began empty, so even a work file that was created and left behind would show.
    EXPECT_TRUE(folder_contents(dir.path()).empty());
}

// Every archive but one gives its description, and that one's rename fails on a folder in
// its way: the log lists it, and the status says so as it does for a missing description.
TEST(Headless, AFailedRenameAloneEndsWithOne) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_abc(dir, false);
    // A folder holding the target name makes the rename of the extracted description fail,
    // although the archive itself is sound.
    fs::create_directory(dir / "C.DIZ");
    const Outcome r = headless(dir.path(), "echo Y");
    EXPECT_EQ(r.status, 1) << "KELPOT.ERR lists C, whose rename failed\n" << r.err;
    auto after = folder_contents(dir.path());
    EXPECT_EQ(after["A.DIZ"], kDescriptionA);
    // The log has one wording for both cases, so a failed rename reads like a missing description.
    // A is absent from it because its own rename succeeded.
    EXPECT_EQ(after["KELPOT.ERR"],
              "C.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
}

// Keys come from a pipe and nothing is displayed: the report is not followed by a prompt
// for a key that nobody at a screen could press.
TEST(Headless, AFatalErrorIsReportedOnStandardErrorToo) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_abc(dir);
    const Outcome r = headless(dir.path(), "echo y", "COMSPEC=/nonexistent/command");
    EXPECT_EQ(r.status, 2) << r.err;
    // The text stops before the address, so the checks do not depend on its value. The same report
    // is expected twice: after the error code on standard output, and after the program's name on
    // standard error.
    const std::string report = "Illegal function call in line 0 of module KELPOT1  at address ";
    EXPECT_NE(r.out.find("Error Code : 5\n\n" + report), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("kelpot: " + report), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Hit any key"), std::string::npos) << "a key prompt with keys piped\n"
                                                            << r.out;
}

// An exception escaping the program's script (here: no pseudo-terminal for the commands,
// /dev/ptmx being /dev/null in a mount namespace of the test's own) ends the run with
// status 2 and one line on standard error, and nothing of the folder is touched.
TEST(Headless, AnInternalErrorEndsWithTwoAndOneLine) {
    KELPOT_E2E_REQUIRE_BINARIES();
    // Tries the very mount the test depends on, in a namespace that vanishes with the command, so
    // a machine that does not allow it skips the test before any file is made.
    if (run_shell("unshare --mount sh -c 'mount --bind /dev/null /dev/ptmx' 2>/dev/null") != 0)
        GTEST_SKIP() << "no private mount namespace here (unshare --mount needs root)";
    TempDir dir;
    make_abc(dir);
    const Outcome r = headless(dir.path(), "echo Y", "", "",
                               20);  // a plain run first: the folder and the binaries are sound
    ASSERT_EQ(r.status, 1) << r.err;
    // Takes away what the plain run made, so that the folder is back to its three archives and the
    // count at the end means something.
    for (const char* made : {"A.DIZ", "B.DIZ", "C.DIZ", "KELPOT.ERR"}) fs::remove(dir / made);
    const fs::path err = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    // There are two levels of quoting: the binary's path is quoted for the inner sh, and that
    // whole script is quoted again for the outer shell. The exec calls leave the program itself as
    // timeout's child, so the status is the program's own, and the mount ends with its namespace.
    const int status = run_shell(
        "cd " + shell_quote(dir.path().string()) +
        " && echo Y | timeout 20 unshare --mount sh -c " +
        shell_quote("mount --bind /dev/null /dev/ptmx && exec env -u COMSPEC KELPOT_DISPLAY=none " +
                    shell_quote(kelpot_binary().string())) +
        " >/dev/null 2>" + shell_quote(err.string()));
    const std::string said = read_file(err);
    fs::remove(err);
    EXPECT_EQ(status, 2) << said;
    // rfind with position 0 can match only at the very start, so this is a prefix test: nothing
    // may be printed before the message.
    EXPECT_EQ(said.rfind("kelpot: internal error: ", 0), 0u) << said;
    EXPECT_EQ(count_of(said, "\n"), 1u) << "one line\n" << said;
    auto after = folder_contents(dir.path());
    EXPECT_EQ(after.size(), 3u) << "only the three archives";
}

// A second run over archives with long host names (their descriptions stored under the
// aliases LONGNA~1.DIZ and LONGNA~2.DIZ) puts their new descriptions in place of the old.
TEST(Headless, ASecondRunRefreshesTheDescriptionsOfLongNames) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    const char* const hosts[] = {"Long Name One.zip", "Long Name Two.zip"};
    // Makes both archives anew with the edition in their descriptions. Removing a file that does
    // not exist is no error for fs::remove, so the first call needs no special case.
    auto make = [&](const std::string& edition) {
        for (const char* h : hosts) {
            fs::remove(dir / h);
            make_archive(dir / h, {{"FILE_ID.DIZ", std::string(h) + ", " + edition + "\r\n"}});
        }
    };
    make("first edition");
    const Outcome first = headless(dir.path(), "echo Y");
    ASSERT_EQ(first.status, 0) << first.err;
    std::map<std::string, std::string> descriptions;
    // The names are read from the folder instead of being written here, so the test does not
    // depend on which archive was given which alias.
    for (const auto& [name, text] : folder_contents(dir.path()))
        if (name.ends_with(".DIZ")) descriptions[name] = text;
    // If both archives had been given the same alias, one description would have replaced the
    // other and only one would be left.
    ASSERT_EQ(descriptions.size(), 2u) << first.out;

    make("second edition");
    const Outcome second = headless(dir.path(), "echo Y");
    EXPECT_EQ(second.status, 0) << second.err;
    auto after = folder_contents(dir.path());
    for (const auto& [name, text] : descriptions) {
        // The expected text is derived from the old one: "Long Name One.zip, first edition"
        // becomes "Long Name One.zip, second edition". The host names do not contain "first", so
        // the hit is the edition. Comparing under the old name also proves that each archive kept
        // its alias in the second run.
        std::string renewed = text;
        renewed.replace(renewed.find("first"), 5, "second");
        EXPECT_EQ(after[name], renewed) << name << "\n" << second.out;
    }
    EXPECT_FALSE(after.count("FILE_ID.DIZ")) << "a description left under the work name";
    EXPECT_FALSE(after.count("KELPOT.ERR")) << after["KELPOT.ERR"];
    EXPECT_EQ(after.size(), 4u) << "the two archives and their descriptions";
}

// Folders named like a listed archive's description, the extracted description or an
// alias's description are never handed to DEL: the screen shows no "Access denied", and
// what is in them stays.
TEST(Headless, FoldersNamedLikeDescriptionsAreNeverDeleted) {
    KELPOT_E2E_REQUIRE_BINARIES();
    // Each name gets a fresh folder, so one obstacle cannot mask another. "Long Name.zip" is there
    // for the third, whose folder has the name its description would take.
    for (const char* folder : {"A.DIZ", "FILE_ID.DIZ", "LONGNA~1.DIZ"}) {
        TempDir dir;
        make_abc(dir, false);
        make_archive(dir / "Long Name.zip", {{"FILE_ID.DIZ", "long\r\n"}});
        fs::create_directory(dir / folder);
        write_file(dir / folder / "precious.txt", "keep me");
        const Outcome r = headless(dir.path(), "echo Y");
        EXPECT_EQ(r.out.find("Access denied"), std::string::npos) << folder << "\n" << r.out;
        EXPECT_EQ(read_file(dir / folder / "precious.txt"), "keep me") << folder;
    }
}

// A log longer than a screen: MORE asks for a key per page.
class HeadlessMore : public testing::TestWithParam<KeysCase> {};

// Thirty log lines exceed the 25 rows of the screen, so MORE has to stop at least once. Every line
// is looked for, because losing a page would leave the status unchanged.
TEST_P(HeadlessMore, ShowsTheWholeLog) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    for (int i = 1; i <= 30; ++i)
        make_archive(dir / ("NODIZ" + std::to_string(10 + i) + ".ZIP"), {{"A.TXT", "a"}});
    // Thirty archives take longer than three, hence 20 seconds in place of the usual five.
    const Outcome r = headless(dir.path(), GetParam().input, "", "", 20);
    EXPECT_EQ(r.status, 1) << r.err;
    for (int i = 1; i <= 30; ++i) {
        const std::string line =
            "NODIZ" + std::to_string(10 + i) + ".ZIP -Contains NO FILE_ID.DIZ!";
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " not shown\n" << r.out;
    }
    EXPECT_NE(r.out.find("Hit any key to continue..."), std::string::npos) << r.out;
}

// With "yes y" each prompt of MORE gets a key. With "echo Y" the input has already ended by the
// first prompt, and the rest of the log has to be shown all the same.
INSTANTIATE_TEST_SUITE_P(Input, HeadlessMore,
                         testing::Values(KeysCase{"a_key_per_page", "yes y"},
                                         KeysCase{"the_end_of_input", "echo Y"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the whole argument --help or --version

struct OptionCase {
    const char* name;
    const char* arg;
    // The exact start of the output. It ends in \r\n because the text is read through a terminal,
    // whose driver turns \n into \r\n; the same text read through a pipe ends in \n.
    const char* starts;
};

class HelpAndVersion : public testing::TestWithParam<OptionCase> {};

TEST_P(HelpAndVersion, PrintAndTouchNothing) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const OptionCase& c = GetParam();
    TempDir dir;
    make_abc(dir);
    // A leftover work file is planted so that the comparison below also catches any clean-up done
    // before the option is acted on.
    write_file(dir / "TARNEL.SEQ", "a work file of an earlier run\r\n");
    const auto before = folder_contents(dir.path());
    Terminal t(kelpot_options(dir.path(), {c.arg}));
    ASSERT_EQ(t.wait_exit(seconds(10)), exit_code(0));
    // Nothing but the text reached the terminal: no screen, not one escape sequence.
    EXPECT_EQ(t.output().rfind(c.starts, 0), 0u) << escaped(t.output());
    EXPECT_EQ(t.output().find('\x1b'), std::string::npos) << escaped(t.output());
    EXPECT_EQ(folder_contents(dir.path()), before);
    EXPECT_EQ(t.termios_difference(), "");
}

INSTANTIATE_TEST_SUITE_P(WholeArgument, HelpAndVersion,
                         testing::Values(OptionCase{"help", "--help",
                                                    "Usage: kelpot [OPTION]... [FOLDER]...\r\n"},
                                         OptionCase{"version", "--version", "kelpot 1.1\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Options, TheUsageTellsTheExitStatusesAndTheEnvironment) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const std::string usage = shell_output(shell_quote(kelpot_binary().string()) + " --help");
    // The blanks on both sides make each digit match as an entry of the status table, not as part
    // of another number or of a sentence.
    for (const char* text : {"  0  ", "  1  ", "  2  ", "  3  ", "KELPOT_DISPLAY", "NO_COLOR",
                             "TERM=dumb", "PATH", "COMSPEC"})
        EXPECT_NE(usage.find(text), std::string::npos) << text;
    EXPECT_EQ(shell_output(shell_quote(kelpot_binary().string()) + " --version"),
              "kelpot 1.1\n"
              "Copyright (C) 2026 the kelpot developers\n"
              "License MIT: the MIT License <https://spdx.org/licenses/MIT.html>.\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n");
}

TEST(Options, HelpAnywhereOnTheLineRunsNothing) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_abc(dir);
    const auto before = folder_contents(dir.path());
    // The folder argument comes first, so --help must win over an argument already read. The "n"
    // would end a run that did start, and the checks on the output would then fail.
    const Outcome r = headless(dir.path(), "echo n", "", ". --help");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Usage:", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Verify this list is Correct?"), std::string::npos);
    EXPECT_EQ(folder_contents(dir.path()), before);
}

// --- the extractor

TEST(Extractor, TheBundledOneIsFoundWhenPathHasNone) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_abc(dir);
    // PATH is cut down to the system's folders, so the extractor has to come from the program's
    // own installation. Status 1 is B's doing, not a failure to extract.
    const Outcome r = headless(dir.path(), "echo y", "PATH=/usr/bin:/bin");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(folder_contents(dir.path())["A.DIZ"], kDescriptionA);
}

// With COMSPEC naming an interpreter too: it would look on the same PATH.
class NoExtractor : public testing::TestWithParam<bool> {};

TEST_P(NoExtractor, StopsBeforeAnythingIsDeleted) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const bool with_comspec = GetParam();
    // With an extractor in these folders the run would rightly go on, and there would be nothing
    // to test.
    if (!shell_output("PATH=/usr/bin:/bin command -v pkunzip").empty())
        GTEST_SKIP() << "a pkunzip is installed in /usr/bin or /bin";
    // kelpot and its interpreter in a tree of their own, without the extractor beside them.
    TempDir tree("TR");
    // The copies keep the bin and libexec/kelpot layout, so the program still finds its
    // interpreter and only the extractor is lacking. Otherwise the run could fail for want of the
    // interpreter and end with the same status 2.
    fs::create_directories(tree / "bin");
    fs::create_directories(tree / "libexec" / "kelpot");
    fs::copy_file(kelpot_binary(), tree / "bin" / "kelpot");
    fs::copy_file(command_binary(), tree / "libexec" / "kelpot" / "command");
    TempDir dir;
    make_abc(dir);
    write_file(dir / "A.DIZ", "the description of an earlier run\r\n");
    const auto before = folder_contents(dir.path());
    // `env -u COMSPEC` first drops an inherited value; this assignment, when not empty, then sets
    // it again for the one run.
    const std::string comspec =
        with_comspec ? "COMSPEC=" + shell_quote((tree / "libexec" / "kelpot" / "command").string())
                     : "";
    // Standard error goes to the tree, not to the archive folder, whose contents have to stay
    // equal to `before`.
    const std::string line = "cd " + shell_quote(dir.path().string()) +
                             " && echo y | env -u COMSPEC KELPOT_DISPLAY=none " + comspec +
                             " PATH=/usr/bin:/bin timeout 5 " +
                             shell_quote((tree / "bin" / "kelpot").string()) + " >/dev/null 2>" +
                             shell_quote((tree / "err").string());
    const int status = run_shell(line);
    const std::string err = read_file(tree / "err");
    EXPECT_EQ(status, 2) << err;
    EXPECT_EQ(count_of(err, "\n"), 1u) << "one line: " << err;
    // Status 2 also stands for other fatal errors, so the message has to name the extractor.
    EXPECT_NE(err.find("PKUNZIP"), std::string::npos) << err;
    EXPECT_EQ(folder_contents(dir.path()), before) << "something was deleted or made";
}

// testing::Bool() runs false and then true; the lambda turns them into the readable names
// "bundled" and "comspec".
INSTANTIATE_TEST_SUITE_P(Extractor, NoExtractor, testing::Bool(),
                         [](const auto& info) { return info.param ? "comspec" : "bundled"; });

// --- terminal manners

TEST(Manners, ADumbTerminalGetsTheLinesWithoutEscapeSequences) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_abc(dir);
    Options o = kelpot_options(dir.path());
    set_env(o, "TERM", "dumb");
    Terminal t(o);
    ASSERT_TRUE(t.wait_for_text("Verify this list is Correct? <Y/N>"));
    t.send("y");
    const auto end = press_keys_until_end(t);
    EXPECT_EQ(end, exit_code(1));
    // One escape sequence anywhere in the run fails this; the message shows only the first 400
    // characters to stay readable.
    EXPECT_EQ(t.output().find('\x1b'), std::string::npos) << escaped(t.output().substr(0, 400));
    EXPECT_NE(t.output().find("Renaming: FILE_ID.DIZ to A.DIZ\r\n"), std::string::npos);
    EXPECT_EQ(t.termios_difference(), "");
}

TEST(Manners, NoColorDrawsInTheTerminalsOwnColours) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_abc(dir);
    Options o = kelpot_options(dir.path());
    set_env(o, "NO_COLOR", "1");
    Terminal t(o);
    ASSERT_TRUE(wait_for_question(t));
    t.send("n");
    EXPECT_EQ(finish_closing(t, dir.path()), exit_code(0));
    const std::string& out = t.output();
    // These begin the sequences that set direct (2) and palette (5) colours, for the foreground
    // (38) and the background (48). The whole output is searched, from the first screen to the
    // exit.
    for (const char* colour : {"38;2;", "48;2;", "38;5;", "48;5;"})
        EXPECT_EQ(out.find(colour), std::string::npos) << colour;
    EXPECT_TRUE(t.pen_is_default());
}

// A kitty keyboard flags push (CSI > flags u) in the output; other CSI > sequences (the
// terminal's name and version query) are none.
bool flags_pushed(const std::string& out) {
    // In "\x1b[>13u" the digits start at offset 3 and stop at 5, where the u makes it a push.
    // "\x1b[>0q" stops at a q and is passed over, as is a sequence without digits or one cut off
    // by the end of the output. The cast is needed because isdigit is undefined for negative char
    // values.
    for (std::size_t at = out.find("\x1b[>"); at != std::string::npos;
         at = out.find("\x1b[>", at + 1)) {
        std::size_t end = at + 3;
        while (end < out.size() && std::isdigit(static_cast<unsigned char>(out[end]))) ++end;
        if (end > at + 3 && end < out.size() && out[end] == 'u') return true;
    }
    return false;
}

TEST(Manners, KittyKeyboardFlagsOnlyOnceTheTerminalAnswers) {
    KELPOT_E2E_REQUIRE_BINARIES();
    for (const bool answers : {false, true}) {
        TempDir dir;
        make_abc(dir);
        Terminal t(kelpot_options(dir.path()));
        // The loading panel is replaced by the list within a frame or two: on a busy
        // machine it may come and go between two looks at the screen.
        bool loading_shown = false;
        // Once true it stays true, so a panel that has already gone again still counts as shown.
        t.watch([&] { loading_shown = loading_shown || t.text_on_screen("Loading directory"); });
        ASSERT_TRUE(t.wait_for([&] { return loading_shown; }, seconds(20), "the loading panel"));
        EXPECT_NE(t.output().find("\x1b[?u"), std::string::npos) << "the query";
        // The reply is sent only after the query has been seen in the output, as a real terminal
        // would do it.
        if (answers) t.send("\x1b[?0u");  // a terminal that speaks the protocol
        ASSERT_TRUE(wait_for_question(t));
        // The push may come some time after the reply, so it is waited for. Without a reply there
        // is nothing to wait for, and the output up to the question is checked as it stands.
        if (answers)
            EXPECT_TRUE(
                t.wait_for([&] { return t.output().find("\x1b[>13u") != std::string::npos; },
                           seconds(5), "the flags pushed"));
        else
            EXPECT_FALSE(flags_pushed(t.output())) << "pushed without an answer";
        t.send("n");
        EXPECT_EQ(finish_closing(t, dir.path()), exit_code(0));
        // Checked in both directions: flags that were pushed must be popped before the shell
        // returns, and a terminal that never answered must not be sent a pop.
        EXPECT_EQ(t.output().find("\x1b[<u") != std::string::npos, answers)
            << "popped on the way out";
    }
}

TEST(Manners, ASmallTerminalIsToldAtTheEnd) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_abc(dir);
    Options o = kelpot_options(dir.path());
    // Smaller than the 80x25 screen in both directions, which is why only the beginning of the
    // question is waited for.
    o.rows = 20;
    o.cols = 70;
    // Standard error is kept apart from the terminal, so the notice can be compared in full, with
    // nothing else beside it.
    o.stderr_file = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    Terminal t(o);
    ASSERT_TRUE(t.wait_for_text("Verify this list"));
    t.send("n");
    EXPECT_EQ(finish_closing(t, dir.path()), exit_code(0));
    const std::string err = read_file(*o.stderr_file);
    fs::remove(*o.stderr_file);
    // The sizes are columns by rows: cols = 70 and rows = 20 read as 70x20.
    EXPECT_EQ(err, "kelpot: part of the 80x25 screen did not fit the 70x20 terminal\n");
}

// The terminal's scrollback keeps what scrolled off the screen; tmux shows its history.
TEST(Manners, DescriptionsCanBeScrolledBackTo) {
    KELPOT_E2E_REQUIRE_BINARIES();
    if (shell_output("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    for (int i = 1; i <= 30; ++i) {
        char base[16];
        std::snprintf(base, sizeof base, "ARC%02d", i);
        make_archive(
            dir / (std::string(base) + ".ZIP"),
            {{"FILE_ID.DIZ", "Description of " + std::string(base) + "\r\nits second line\r\n"}});
    }
    // A server socket named after this process keeps the test away from the user's own tmux and
    // from parallel runs, and -f /dev/null keeps the user's settings out.
    const std::string tmux = "tmux -L kelpot-e2e-" + std::to_string(::getpid()) + " -f /dev/null";
    // The quoted part is run by the pane's shell, so $? is the program's status there. The \;
    // reaches tmux as its command separator: remain-on-exit is set in the same call that starts
    // the session, so the pane and its history outlast the program.
    const std::string start =
        tmux + " new-session -d -x 80 -y 25 " +
        shell_quote("cd " + shell_quote(dir.path().string()) +
                    " && env -u KELPOT_DISPLAY -u COMSPEC " +
                    shell_quote(kelpot_binary().string()) + "; echo kelpot-exit=$?") +
        " \\; set-option remain-on-exit on";
    ASSERT_EQ(run_shell(start), 0);
    const auto deadline = Clock::now() + seconds(120);
    bool dead = false;
    // Looks at the pane about three times a second and answers whatever prompt is showing with y.
    // A prompt that is slow to go may get a second key, which the next one then reads.
    while (!dead && Clock::now() < deadline) {
        ::usleep(300'000);
        const std::string pane = shell_output(tmux + " capture-pane -p");
        if (pane.find("Verify this list") != std::string::npos ||
            pane.find("Press") != std::string::npos ||
            pane.find("Hit any key") != std::string::npos)
            run_shell(tmux + " send-keys y");
        dead = shell_output(tmux + " display-message -p '#{pane_dead}'") == "1\n";
    }
    // "-S - -E -" captures from the oldest history line to the end of the visible screen. It has
    // to come before kill-server, which discards both.
    const std::string history = shell_output(tmux + " capture-pane -p -S - -E -");
    // Done before the assertions, so that a failed test does not leave a tmux server running.
    run_shell(tmux + " kill-server");
    ASSERT_TRUE(dead) << history;
    // The status as the shell saw it: tmux does not always have the pane's own by the time
    // it shows the pane dead.
    EXPECT_NE(history.find("kelpot-exit=0"), std::string::npos) << history;
    // ARC01 is the first of 30 descriptions, each taking at least three lines with its rename, so
    // by the end it has long left the 25 rows and can only come from the history.
    EXPECT_NE(
        history.find("Description of ARC01\nits second line\nRenaming: FILE_ID.DIZ to ARC01.DIZ"),
        std::string::npos)
        << history;
}

}  // namespace
}  // namespace e2e
