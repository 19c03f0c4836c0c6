// SPDX-License-Identifier: MIT
// Nothing lost under faults, floods and a second run: a description too large to be one, two
// runs in one folder, a FILE_ID.DIZ another program puts there, a user's file in other
// letters under a description's name, a folder that cannot be listed, and Esc during an
// extraction that takes long.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>

#include "dos/names.hpp"
#include "e2e_common.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kDescriptionA = "A's own description\r\n";

// A run without a display in `dir`, its keys the output of the shell command `input`; its
// standard output and error are kept beside the folder, never in it.
Outcome headless(const fs::path& dir, const std::string& input, const std::string& env = "",
                 int timeout_s = 30) {
    return run_headless(dir, input, env, "", timeout_s);
}

// Names of hidden files in `dir` (an extractor's temporary file left behind, say).
std::vector<std::string> hidden_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().front() == '.') names.push_back(e.path().filename());
    return names;
}

// --- a description too large to be one

const std::string kTooLargeLog = ".ZIP -FILE_ID.DIZ too large!  Over 64 KB, not stored.\r\n";

struct SizeCase {
    const char* name;
    std::size_t size;
    bool stored;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class DescriptionSize : public testing::TestWithParam<SizeCase> {};

TEST_P(DescriptionSize, OnlyUpToTheLimitIsStored) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const SizeCase& c = GetParam();
    TempDir dir;
    const std::string description(c.size, 'd');
    make_archive(dir / "BIG.ZIP", {{"FILE_ID.DIZ", description}});
    write_file(dir / "BIG.DIZ", "the description of an earlier run\r\n");
    const Outcome r = headless(dir.path(), "echo y");
    EXPECT_EQ(r.status, c.stored ? 0 : 1) << r.err;
    auto after = folder_contents(dir.path());
    EXPECT_FALSE(after.count("FILE_ID.DIZ"));
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
    if (c.stored) {
        EXPECT_EQ(after["BIG.DIZ"].size(), c.size);
        EXPECT_FALSE(after.count("KELPOT.ERR"));
    } else {
        EXPECT_EQ(after["BIG.DIZ"], "BIG -Contains NO FILE_ID.DIZ\r\n");
        EXPECT_EQ(after["KELPOT.ERR"], "BIG" + kTooLargeLog);
        EXPECT_NE(r.out.find("FILE_ID.DIZ too large, creating...BIG.diz\n"), std::string::npos)
            << r.out.substr(0, 2000);
    }
}

INSTANTIATE_TEST_SUITE_P(Limit, DescriptionSize,
                         testing::Values(SizeCase{"at_the_limit", 65536, true},
                                         SizeCase{"one_byte_more", 65537, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A small archive holding a FILE_ID.DIZ of a quarter gigabyte: never written out, and
// the run goes on with the next archive.
TEST(DescriptionSize, ABombIsCutAtTheLimit) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    ASSERT_EQ(run_shell("cd " + shell_quote(dir.path().string()) +
                        " && python3 -c \"import zipfile\n"
                        "with zipfile.ZipFile('BOMB.ZIP', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                        "    with z.open('FILE_ID.DIZ', 'w', force_zip64=True) as f:\n"
                        "        block = b'A' * (1 << 20)\n"
                        "        for _ in range(256): f.write(block)\n\""),
              0);
    ASSERT_LT(fs::file_size(dir / "BOMB.ZIP"), 4u << 20);
    make_archive(dir / "C.ZIP", {{"FILE_ID.DIZ", "C's\r\n"}});
    const Outcome r = headless(dir.path(), "echo y");
    EXPECT_EQ(r.status, 1) << r.err;
    auto after = folder_contents(dir.path());
    EXPECT_EQ(after["BOMB.DIZ"], "BOMB -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(after["C.DIZ"], "C's\r\n");
    EXPECT_EQ(after["KELPOT.ERR"], "BOMB" + kTooLargeLog);
    EXPECT_FALSE(after.count("FILE_ID.DIZ"));
    EXPECT_EQ(hidden_files(dir.path()), std::vector<std::string>{});
    EXPECT_LT(r.out.size(), 100000u) << "the transcript holds more than the placeholder";
}

// An extractor of the user's own that writes FILE_ID.DIZ itself, far past the limit: the
// kernel stops it at one byte more, no core file is left, and the part it wrote goes.
TEST(DescriptionSize, AnyExtractorIsStoppedAtTheLimit) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir, bin("BN");
    make_archive(dir / "BIG.ZIP", {{"README.TXT", "read me\r\n"}});
    write_file(bin / "pkunzip", "#!/bin/sh\nhead -c 100000000 /dev/zero > FILE_ID.DIZ\necho $? > " +
                                    shell_quote((bin / "status").string()) + "\n");
    fs::permissions(bin / "pkunzip", fs::perms::owner_all);
    const Outcome r = headless(dir.path(), "echo y",
                               "PATH=" + shell_quote(bin.path().string() + ":/usr/bin:/bin"));
    EXPECT_EQ(r.status, 1) << r.err;
    auto after = folder_contents(dir.path());
    EXPECT_EQ(after["BIG.DIZ"], "BIG -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(after["KELPOT.ERR"], "BIG" + kTooLargeLog);
    after.erase("BIG.ZIP");
    after.erase("BIG.DIZ");
    after.erase("KELPOT.ERR");
    EXPECT_EQ(after.size(), 0u) << after.begin()->first;
    EXPECT_EQ(read_file(bin / "status"), std::to_string(128 + SIGXFSZ) + "\n")
        << "the writer was not stopped by the file size limit";
}

// --- one run per folder

constexpr std::string_view kBusy = "kelpot: another kelpot is running in this folder\n";

// 500 archives, every fifth without a description, made by one Python process.
void make_many(const fs::path& dir) {
    ASSERT_EQ(run_shell("cd " + shell_quote(dir.string()) +
                        " && python3 -c \"import zipfile\n"
                        "for i in range(500):\n"
                        "    with zipfile.ZipFile('J%05d.ZIP' % i, 'w') as z:\n"
                        "        z.writestr('README.TXT', 'read me\\r\\n')\n"
                        "        if i % 5: z.writestr('FILE_ID.DIZ', 'number %d\\r\\n' % i)\n\""),
              0);
}

TEST(OneRunPerFolder, TwoStartedTogetherLeaveWhatOneLeaves) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir, single, outside;
    make_many(dir.path());
    for (const auto& e : fs::directory_iterator(dir.path()))
        fs::copy_file(e.path(), single / e.path().filename().string());
    ASSERT_EQ(headless(single.path(), "echo y").status, 1);

    const std::string run_one = "echo y | env -u COMSPEC KELPOT_DISPLAY=none timeout 120 " +
                                shell_quote(kelpot_binary().string());
    auto in_outside = [&](const char* name) { return shell_quote((outside / name).string()); };
    run_shell("cd " + shell_quote(dir.path().string()) + " && { (" + run_one + " >/dev/null 2>" +
              in_outside("e1") + "; echo $? >" + in_outside("s1") + ") & (" + run_one +
              " >/dev/null 2>" + in_outside("e2") + "; echo $? >" + in_outside("s2") +
              ") & wait; }");
    const std::string s1 = read_file(outside / "s1"), s2 = read_file(outside / "s2");
    const std::string e1 = read_file(outside / "e1"), e2 = read_file(outside / "e2");
    EXPECT_TRUE((s1 == "1\n" && s2 == "2\n") || (s1 == "2\n" && s2 == "1\n"))
        << s1 << s2 << e1 << e2;
    EXPECT_EQ(s1 == "2\n" ? e1 : e2, kBusy);
    EXPECT_EQ(folder_contents(dir.path()), folder_contents(single.path()));
}

TEST(OneRunPerFolder, ARunKilledLeavesNoLock) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_archive(dir / "A.ZIP", {{"FILE_ID.DIZ", kDescriptionA}});
    Terminal t(kelpot_options(dir.path()));
    ASSERT_TRUE(wait_for_question(t));
    // While the first waits at its question, a second one touches nothing.
    const auto before = folder_contents(dir.path());
    const Outcome second = headless(dir.path(), "echo y");
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err, kBusy);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(folder_contents(dir.path()), before);
    t.kill(SIGKILL);
    ASSERT_TRUE(t.wait_exit());
    const Outcome third = headless(dir.path(), "echo y");
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(folder_contents(dir.path())["A.DIZ"], kDescriptionA);
}

// --- a FILE_ID.DIZ another program puts there

// An extractor that finds a FILE_ID.DIZ in its way, as one another program makes during the
// extraction: the bundled one, after the other program's file has appeared.
TEST(ForeignWorkFile, IsNeverStoredAsTheDescription) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir, bin("BN");
    make_archive(dir / "A.ZIP", {{"FILE_ID.DIZ", kDescriptionA}});
    write_file(dir / "A.DIZ", "the description of an earlier run\r\n");
    write_file(bin / "pkunzip", "#!/bin/sh\nprintf 'not from A\\r\\n' > FILE_ID.DIZ\nexec " +
                                    shell_quote(pkunzip_binary().string()) + " \"$@\"\n");
    fs::permissions(bin / "pkunzip", fs::perms::owner_all);
    const Outcome r = headless(dir.path(), "echo y",
                               "PATH=" + shell_quote(bin.path().string() + ":/usr/bin:/bin"));
    EXPECT_EQ(r.status, 1) << r.err;
    auto after = folder_contents(dir.path());
    EXPECT_EQ(after["A.DIZ"], "the description of an earlier run\r\n");
    EXPECT_EQ(after["KELPOT.ERR"],
              "A.ZIP -FILE_ID.DIZ not extracted from this ZIP!  Another program made it; not "
              "stored.\r\n");
}

// An archive with two members named FILE_ID.DIZ: the one at the root is extracted, the
// other skipped for it (status 1); that is still the archive's own description.
TEST(ForeignWorkFile, TheExtractorsOwnWithASecondOneSkippedIsStored) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_archive(dir / "A.ZIP",
                 {{"FILE_ID.DIZ", kDescriptionA}, {"sub/FILE_ID.DIZ", "the nested one\r\n"}});
    const Outcome r = headless(dir.path(), "echo y");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder_contents(dir.path())["A.DIZ"], kDescriptionA);
}

// Work files left standing in two spellings: once the one in capitals is removed, the other
// takes the DOS name FILE_ID.DIZ and would stop every archive's extraction.
TEST(ForeignWorkFile, LeftInTwoSpellingsBothGoBeforeTheFirstArchive) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_archive(dir / "A.ZIP", {{"FILE_ID.DIZ", kDescriptionA}});
    make_archive(dir / "B.ZIP", {{"FILE_ID.DIZ", "B's own\r\n"}});
    write_file(dir / "FILE_ID.DIZ", "left by an earlier run\r\n");
    write_file(dir / "file_id.diz", "left in other letters\r\n");
    const Outcome r = headless(dir.path(), "echo y");
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    auto after = folder_contents(dir.path());
    EXPECT_EQ(after["A.DIZ"], kDescriptionA);
    EXPECT_EQ(after["B.DIZ"], "B's own\r\n");
    EXPECT_FALSE(after.contains("KELPOT.ERR")) << after["KELPOT.ERR"];
    EXPECT_FALSE(after.contains("FILE_ID.DIZ"));
    EXPECT_FALSE(after.contains("file_id.diz"));
}

// --- a user's file in other letters under a description's name

struct TwinCase {
    const char* name;
    bool old_description;  // an A.DIZ of an earlier run
};

void PrintTo(const TwinCase& c, std::ostream* os) { *os << c.name; }

class CaseTwin : public testing::TestWithParam<TwinCase> {};

TEST_P(CaseTwin, IsNeverTouchedAndNeverStopsTheDescription) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_archive(dir / "A.ZIP", {{"FILE_ID.DIZ", kDescriptionA}});
    write_file(dir / "a.diz", "the user's own notes\r\n");
    if (GetParam().old_description) write_file(dir / "A.DIZ", "an earlier run's\r\n");
    for (int pass = 0; pass < 2; ++pass) {
        const Outcome r = headless(dir.path(), "echo y");
        EXPECT_EQ(r.status, 0) << "pass " << pass << "\n" << r.err << r.out;
        auto after = folder_contents(dir.path());
        EXPECT_EQ(after["A.DIZ"], kDescriptionA) << pass;
        EXPECT_EQ(after["a.diz"], "the user's own notes\r\n") << pass;
        EXPECT_FALSE(after.count("FILE_ID.DIZ")) << pass;
        EXPECT_FALSE(after.count("KELPOT.ERR")) << pass;
    }
    // The DOS view: the name in capitals keeps its name, the other gets an alias.
    const auto view = dos::DirView::read(dir.path());
    ASSERT_TRUE(view.find_host("A.DIZ"));
    ASSERT_TRUE(view.find_host("a.diz"));
    EXPECT_EQ(view.find_host("A.DIZ")->short_name, "A.DIZ");
    EXPECT_EQ(view.find_host("a.diz")->short_name, "A~1.DIZ");
}

INSTANTIATE_TEST_SUITE_P(Twin, CaseTwin,
                         testing::Values(TwinCase{"beside_an_old_description", true},
                                         TwinCase{"alone", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a folder that cannot be listed

// A folder whose path is longer than any the system resolves: DIR cannot list it.
TEST(Listing, AFolderThatCannotBeListedIsFatal) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir top;
    make_archive(top / "A.ZIP", {{"FILE_ID.DIZ", kDescriptionA}});
    const std::string step(250, 'd');
    const fs::path out = top / "out", err = top / "err";
    // Made and entered one step at a time (the shell would resolve the whole path).
    const int status =
        run_shell("cd " + shell_quote(top.path().string()) +
                  " && python3 -c \"import os, shutil, sys\n"
                  "for _ in range(20): os.mkdir('" +
                  step + "'); os.chdir('" + step +
                  "')\n"
                  "shutil.copy(sys.argv[1], '.')\n"
                  "sys.exit(os.waitstatus_to_exitcode(os.system(sys.argv[2])))\" " +
                  shell_quote((top / "A.ZIP").string()) + " " +
                  shell_quote("echo y | env -u COMSPEC KELPOT_DISPLAY=none timeout 20 " +
                              shell_quote(kelpot_binary().string()) + " >" +
                              shell_quote(out.string()) + " 2>" + shell_quote(err.string())));
    const std::string said = read_file(err);
    EXPECT_EQ(status, 2) << said;
    EXPECT_NE(said.find("kelpot: the folder could not be listed"), std::string::npos) << said;
    EXPECT_EQ(read_file(out).find("Verify this list"), std::string::npos) << "the run went on";
    // Deeper than std::filesystem reaches: removed by rm, which walks it by descriptors.
    run_shell("rm -rf " + shell_quote((top / step).string()));
}

// --- Esc during an extraction that takes long

// An extractor that has written part of FILE_ID.DIZ and then takes its time.
TEST(LongExtraction, EscStopsItAndLeavesNoWorkFile) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir, bin("BN");
    make_archive(dir / "A.ZIP", {{"FILE_ID.DIZ", kDescriptionA}});
    write_file(dir / "A.DIZ", "the description of an earlier run\r\n");
    write_file(bin / "pkunzip", "#!/bin/sh\nprintf 'part of it' > FILE_ID.DIZ\nexec sleep 60\n");
    fs::permissions(bin / "pkunzip", fs::perms::owner_all);
    Options o = kelpot_options(dir.path());
    for (auto& [k, v] : o.env)
        if (k == "PATH") v = bin.path().string() + ":" + v;
    Terminal t(o);
    ASSERT_TRUE(wait_for_question(t));
    t.send("y");
    ASSERT_TRUE(t.wait_for([&] { return fs::exists(dir / "FILE_ID.DIZ"); }, seconds(20),
                           "the extraction under way"));
    t.send_esc(milliseconds(0));
    // Long before the extractor would have ended by itself.
    ASSERT_TRUE(t.wait_for_text(kCancelled, seconds(10)));
    EXPECT_FALSE(fs::exists(dir / "FILE_ID.DIZ"));
    EXPECT_EQ(read_file(dir / "A.DIZ"), "the description of an earlier run\r\n");
    EXPECT_EQ(press_keys_until_end(t), exit_code(3));
}

}  // namespace
}  // namespace e2e
