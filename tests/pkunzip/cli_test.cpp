// SPDX-License-Identifier: MIT
// pkunzip's command line and its guarantees in the folder it writes to: how the zipfile is
// found, which members are chosen and under what name, existing files, and hostile archives
// and surroundings (damage, names that climb out, symbolic links, a terminal, a full disk).
// After a refusal nothing of the member is left: no file, no temporary file.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <set>

#include "pkunzip_support.hpp"
#include "zip_maker.hpp"

namespace {

using namespace pktest;

const std::string kDiz = "  KELPOT TEST ARCHIVE\r\n  a description of two lines\r\n";

class Pkunzip : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_tool("python3"))
            GTEST_SKIP() << "python3 not installed (it writes the test archives)";
    }
    // An archive in the work folder.
    void zip(const std::string& name, const std::vector<ZipMember>& members) {
        make_zip(dir / name, members);
    }
    Result pk(std::vector<std::string> args) { return pkunzip(dir.path(), std::move(args)); }
    // The work folder's names, the archives not counted.
    std::vector<std::string> left() {
        std::vector<std::string> v;
        for (const std::string& n : names_in(dir.path()))
            if (archives.count(n) == 0) v.push_back(n);
        return v;
    }
    void keep_archive(const std::string& n) { archives.insert(n); }

    TempDir dir;
    std::set<std::string> archives{"X.ZIP"};
};

using Names = std::vector<std::string>;

// ---- Finding the zipfile ----------------------------------------------------------------

struct Lookup {
    std::vector<std::string> host_names;  // archives in the folder; the first holds the DIZ
    std::string arg;
    bool found;
};

void PrintTo(const Lookup& c, std::ostream* os) { *os << c.arg; }

class ZipfileLookup : public Pkunzip, public ::testing::WithParamInterface<Lookup> {};

TEST_P(ZipfileLookup, FoundThroughTheDosView) {
    const Lookup& c = GetParam();
    for (std::size_t i = 0; i < c.host_names.size(); ++i) {
        zip(c.host_names[i], {{"FILE_ID.DIZ", i == 0 ? kDiz : "the other one\r\n"}});
        keep_archive(c.host_names[i]);
    }
    Result r = pk({"-e", c.arg, "FILE_ID.DIZ"});
    if (c.found) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir / "FILE_ID.DIZ"), kDiz);
    } else {
        EXPECT_EQ(r.status, 9);
        EXPECT_NE(r.err.find("zipfile not found"), std::string::npos) << r.err;
        EXPECT_EQ(left(), Names{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ZipfileLookup,
    ::testing::Values(
        Lookup{{"GAMES.ZIP"}, "GAMES", true}, Lookup{{"GAMES.ZIP"}, "games", true},
        Lookup{{"GAMES.ZIP"}, "GAMES.ZIP", true}, Lookup{{"games.zip"}, "GAMES", true},
        Lookup{{"Games.Zip"}, "games.zip", true}, Lookup{{"my long archive.zip"}, "MYLONG~1", true},
        Lookup{{"my long archive.zip"}, "mylong~1.zip", true},
        // Case twins: the first in byte order keeps the name, the other is an alias.
        Lookup{{"GAMES.ZIP", "games.zip"}, "GAMES", true},
        Lookup{{"games.zip", "GAMES.ZIP"}, "GAMES~1", true}, Lookup{{"README"}, "README", true},
        Lookup{{"GAMES.ZIP"}, "OTHER", false}, Lookup{{"GAMES.ARJ"}, "GAMES", false}));

TEST_F(Pkunzip, ZipfileInAnotherFolder) {
    fs::create_directory(dir / "sub dir");
    make_zip(dir / "sub dir" / "GAMES.ZIP", {{"FILE_ID.DIZ", kDiz}});
    keep_archive("sub dir");
    EXPECT_EQ(pk({"SUBDIR~1\\GAMES", "FILE_ID.DIZ"}).status, 0);
    EXPECT_EQ(read_file(dir / "FILE_ID.DIZ"), kDiz);
}

// -c: the member to standard output, nothing written to disk; a damaged one fails the run.
TEST_F(Pkunzip, ToStandardOutputWritesNoFile) {
    make_zip(dir / "X.ZIP", {{"FILE_ID.DIZ", kDiz}, {"OTHER.TXT", "other"}});
    Result r = pk({"-c", "X", "FILE_ID.DIZ"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kDiz);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(left(), Names{});
    r = pk({"-c", "X", "MISSING.DIZ"});
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(left(), Names{});
}

// A folder of the name with .ZIP is passed over for the name as given; a FIFO is never
// opened (it would wait for a writer).
TEST_F(Pkunzip, ZipfileNotAFolderNorAFifo) {
    fs::create_directory(dir / "GAMES.ZIP");
    zip("GAMES", {{"FILE_ID.DIZ", kDiz}});
    keep_archive("GAMES.ZIP");
    keep_archive("GAMES");
    EXPECT_EQ(pk({"games", "FILE_ID.DIZ"}).status, 0);
    EXPECT_EQ(read_file(dir / "FILE_ID.DIZ"), kDiz);
    ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
    keep_archive("pipe.zip");
    for (const std::string& arg :
         {std::string("PIPE"), std::string("./PIPE.ZIP"), (dir / "pipe.zip").string()}) {
        Result r = pk({arg, "FILE_ID.DIZ"});
        EXPECT_EQ(r.status, 9) << arg << ": " << r.err;
    }
}

// ---- Which members, under which names ---------------------------------------------------

TEST_F(Pkunzip, MemberAtTheRootWinsElseTheFirst) {
    zip("X.ZIP", {{"docs/FILE_ID.DIZ", "in docs"},
                  {"FILE_ID.DIZ", "at the root"},
                  {"x/file_id.diz", "in x"},
                  {"a/README.TXT", "first"},
                  {"b\\readme.txt", "second"}});
    Result r = pk({"-e", "X", "FILE_ID.DIZ", "README.TXT"});
    EXPECT_EQ(r.status, 1) << r.err;  // the others were skipped (below)
    EXPECT_EQ(read_file(dir / "FILE_ID.DIZ"), "at the root");
    EXPECT_EQ(read_file(dir / "README.TXT"), "first");
    EXPECT_EQ(left(), (Names{"FILE_ID.DIZ", "README.TXT"}));  // no folder made
}

// A member whose file name an earlier member of the run took is handled as a file that was
// there before: skipped and said without -o, written over with -o (the member meant, at
// the root or else the first, written last), never dropped without a word.
struct SameNames {
    const char* what;
    std::vector<std::string> options;
    bool there_before;  // a README.TXT in the folder before the run
    int status;
    std::string content;            // README.TXT afterwards, "" for none
    std::vector<std::string> said;  // lines on standard error
    std::string out;                // what standard output holds
};

void PrintTo(const SameNames& c, std::ostream* os) { *os << c.what; }

class SameFileName : public Pkunzip, public ::testing::WithParamInterface<SameNames> {};

TEST_P(SameFileName, SecondMemberMeetsTheFirstsFile) {
    const SameNames& c = GetParam();
    zip("X.ZIP",
        {{"a/README.TXT", "first"}, {"b/README.TXT", "second"}, {"c/readme.txt", "third"}});
    if (c.there_before) write_file(dir / "README.TXT", "old");
    std::vector<std::string> args = c.options;
    args.push_back("X");
    Result r = pk(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.content.empty()) {
        EXPECT_EQ(left(), Names{});
    } else {
        EXPECT_EQ(left(), (Names{"README.TXT"}));
        EXPECT_EQ(read_file(dir / "README.TXT"), c.content);
    }
    std::string said;
    for (const std::string& line : c.said) said += line + "\r\n";
    EXPECT_EQ(r.err, said);
    EXPECT_EQ(r.out, c.out);
}

const std::string kSkip = " skipped (use -o to overwrite)";
INSTANTIATE_TEST_SUITE_P(
    Members, SameFileName,
    ::testing::Values(
        SameNames{"extract",
                  {"-e"},
                  false,
                  1,
                  "first",
                  {"README.TXT: exists (extracted from a/README.TXT), b/README.TXT" + kSkip,
                   "README.TXT: exists (extracted from a/README.TXT), c/readme.txt" + kSkip},
                  " Extracting: README.TXT\r\n"},
        SameNames{"extract_over_an_old_file",
                  {"-e"},
                  true,
                  1,
                  "old",
                  {"README.TXT: exists, skipped (use -o to overwrite)",
                   "README.TXT: exists, skipped (use -o to overwrite)",
                   "README.TXT: exists, skipped (use -o to overwrite)"},
                  ""},
        SameNames{
            "overwrite",
            {"-e", "-o"},
            true,
            0,
            "first",
            {},
            " Extracting: README.TXT\r\n Extracting: README.TXT\r\n Extracting: README.TXT\r\n"},
        SameNames{"test_every_member",
                  {"-t"},
                  false,
                  0,
                  "",
                  {},
                  " Testing: README.TXT  OK\r\n Testing: README.TXT  OK\r\n Testing: README.TXT  "
                  "OK\r\n"}),
    [](const ::testing::TestParamInfo<SameNames>& info) { return std::string(info.param.what); });

struct Selection {
    std::vector<std::string> specs;
    Names written;
    int status;
};

void PrintTo(const Selection& c, std::ostream* os) {
    for (const std::string& s : c.specs) *os << s << ' ';
}

class Specs : public Pkunzip, public ::testing::WithParamInterface<Selection> {};

TEST_P(Specs, WildcardsMatchFileNamesWithoutRegardToCase) {
    zip("X.ZIP",
        {{"FILE_ID.DIZ", kDiz}, {"readme.txt", "r"}, {"docs\\info.diz", "i"}, {"NOEXT", "n"}});
    std::vector<std::string> args{"-e", "X.ZIP"};
    args.insert(args.end(), GetParam().specs.begin(), GetParam().specs.end());
    Result r = pk(args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_EQ(left(), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Wildcards, Specs,
    ::testing::Values(Selection{{}, {"FILE_ID.DIZ", "INFO.DIZ", "NOEXT", "README.TXT"}, 0},
                      Selection{{"*.*"}, {"FILE_ID.DIZ", "INFO.DIZ", "NOEXT", "README.TXT"}, 0},
                      Selection{{"*.diz"}, {"FILE_ID.DIZ", "INFO.DIZ"}, 0},
                      Selection{{"file_id.diz"}, {"FILE_ID.DIZ"}, 0},
                      Selection{{"FILE_ID.*"}, {"FILE_ID.DIZ"}, 0},
                      Selection{{"F?LE_ID.DIZ"}, {"FILE_ID.DIZ"}, 0},
                      Selection{{"*"}, {"NOEXT"}, 0},
                      Selection{{"readme.txt", "noext"}, {"NOEXT", "README.TXT"}, 0},
                      Selection{{"NOPE.TXT"}, {}, 11},
                      Selection{{"FILE_ID.DIZ", "NOPE.TXT"}, {"FILE_ID.DIZ"}, 11}));

// Names stored as UTF-8 go through code page 437 (its letters kept, the rest '_') and are
// written with that page's letters as UTF-8 again, ASCII letters in capitals.
TEST_F(Pkunzip, Utf8NamesThroughCodePage437) {
    zip("X.ZIP", {{"caf\xC3\xA9.txt", "1"},
                  {"docs/na\xC3\xAFve\xE2\x98\xBA.txt", "2"},
                  {"\xE2\x95\x94\xE2\x82\xAC.diz", "3"}});
    Result r = pk({"-e", "X"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(left(), (Names{"CAF\xC3\xA9.TXT", "NA\xC3\xAFVE_.TXT", "\xE2\x95\x94_.DIZ"}));
    EXPECT_EQ(read_file(dir / "NA\xC3\xAFVE_.TXT"), "2");
}

TEST_F(Pkunzip, OptionsAnyCaseAndSlashForm) {
    zip("X.ZIP", {{"FILE_ID.DIZ", kDiz}});
    EXPECT_EQ(pk({"/E", "X", "FILE_ID.DIZ"}).status, 0);
    EXPECT_EQ(pk({"-E", "-O", "X", "FILE_ID.DIZ"}).status, 0);
    EXPECT_EQ(read_file(dir / "FILE_ID.DIZ"), kDiz);
}

TEST_F(Pkunzip, ListAndTestWriteNothing) {
    zip("X.ZIP", {{"sub/FILE_ID.DIZ", kDiz}, {"other.txt", "o"}});
    Result v = pk({"-v", "X"});
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.out.find("sub/FILE_ID.DIZ"), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("other.txt"), std::string::npos);
    EXPECT_NE(v.out.find("2 files"), std::string::npos);
    EXPECT_EQ(v.err, "");
    Result t = pk({"-t", "X", "FILE_ID.DIZ"});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.out.find("FILE_ID.DIZ  OK"), std::string::npos) << t.out;
    EXPECT_EQ(left(), Names{});
}

TEST_F(Pkunzip, BadCommandLines) {
    Result none = pk({});
    EXPECT_EQ(none.status, 10);
    EXPECT_NE(none.err.find("Usage"), std::string::npos);
    EXPECT_EQ(pk({"-q", "X"}).status, 10);
    Result help = pk({"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
}

// --help and --version as GNU programs have them, wherever they stand on the line; any other
// word after "--" is still a bad option.
TEST_F(Pkunzip, HelpAndVersionLongOptions) {
    zip("X.ZIP", {{"FILE_ID.DIZ", kDiz}});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_starts;
    };
    const std::string version = "pkunzip (kelpot) 1.1\nCopyright (C) 2026 the kelpot developers\n";
    for (const Case& c :
         {Case{{"--help"}, 0, "Usage: pkunzip [options] zipfile"}, Case{{"--version"}, 0, version},
          Case{{"-e", "X", "--version"}, 0, version},
          Case{{"X", "FILE_ID.DIZ", "--help"}, 0, "Usage: pkunzip"},
          Case{{"--versions", "X"}, 10, ""}, Case{{"--", "X"}, 10, ""},
          Case{{"X", "--HELP"}, 10, ""}}) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Result r = pk(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << r.out;
        // Unix text for Unix options: no CR anywhere.
        EXPECT_EQ(r.out.find('\r'), std::string::npos);
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find("unknown option"), std::string::npos) << r.err;
        }
        // Asked for help or the version, nothing is extracted.
        EXPECT_EQ(left(), Names{});
    }
    const Result v = pk({"--version"});
    EXPECT_NE(v.out.find("\nLicense MIT: "), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("\nThere is NO WARRANTY"), std::string::npos) << v.out;
}

// ---- Existing files ---------------------------------------------------------------------

TEST_F(Pkunzip, ExistingFileKeptWithoutOverwrite) {
    zip("X.ZIP", {{"FILE_ID.DIZ", kDiz}});
    write_file(dir / "FILE_ID.DIZ", "old");
    Result r = pk({"-e", "X", "FILE_ID.DIZ"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("FILE_ID.DIZ: exists"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "FILE_ID.DIZ"), "old");
    r = pk({"-e", "-o", "X", "FILE_ID.DIZ"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "FILE_ID.DIZ"), kDiz);
    EXPECT_EQ(left(), Names{"FILE_ID.DIZ"});
}

TEST_F(Pkunzip, ExistingNameInOtherCaseIsTheSameFile) {
    zip("X.ZIP", {{"FILE_ID.DIZ", kDiz}});
    write_file(dir / "file_id.diz", "old");
    EXPECT_EQ(pk({"-e", "X", "FILE_ID.DIZ"}).status, 1);
    EXPECT_EQ(left(), Names{"file_id.diz"});
    EXPECT_EQ(pk({"-e", "-o", "X", "FILE_ID.DIZ"}).status, 0);
    EXPECT_EQ(left(), Names{"file_id.diz"});
    EXPECT_EQ(read_file(dir / "file_id.diz"), kDiz);
}

// A folder where the member must go: a write error of its own, with or without -o, never
// taken for a file that exists and is skipped.
TEST_F(Pkunzip, FolderInTheWay) {
    zip("X.ZIP", {{"FILE_ID.DIZ", kDiz}});
    fs::create_directory(dir / "FILE_ID.DIZ");
    for (const bool overwrite : {false, true}) {
        const Result r =
            overwrite ? pk({"-e", "-o", "X", "FILE_ID.DIZ"}) : pk({"-e", "X", "FILE_ID.DIZ"});
        const std::string said = r.out + r.err;
        const char* how = overwrite ? "with -o" : "without -o";
        EXPECT_EQ(r.status, 50) << how << ": " << said;
        EXPECT_NE(said.find("a folder of that name is in the way"), std::string::npos)
            << how << ": " << said;
        EXPECT_EQ(said.find("skipped"), std::string::npos) << how << ": " << said;
        EXPECT_TRUE(fs::is_directory(dir / "FILE_ID.DIZ")) << how;
        EXPECT_EQ(left(), Names{"FILE_ID.DIZ"}) << how;
    }
}

// A symbolic link named like the member is never written through: without -o it stays, with
// -o the link itself is replaced by the member.
TEST_F(Pkunzip, SymbolicLinkNeverWrittenThrough) {
    zip("X.ZIP", {{"FILE_ID.DIZ", kDiz}});
    TempDir outside;
    write_file(outside / "target", "precious");
    for (const std::string& to : {(outside / "target").string(), (outside / "absent").string()}) {
        fs::remove(dir / "FILE_ID.DIZ");
        fs::create_symlink(to, dir / "FILE_ID.DIZ");
        Result r = pk({"-e", "X", "FILE_ID.DIZ"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / "FILE_ID.DIZ"));
        r = pk({"-e", "-o", "X", "FILE_ID.DIZ"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::is_symlink(dir / "FILE_ID.DIZ"));
        EXPECT_EQ(read_file(dir / "FILE_ID.DIZ"), kDiz);
        EXPECT_EQ(read_file(outside / "target"), "precious");
        EXPECT_FALSE(fs::exists(outside / "absent"));
        EXPECT_EQ(left(), Names{"FILE_ID.DIZ"});
    }
}

// ---- Damaged and hostile archives ---------------------------------------------------------

struct Damage {
    const char* what;
    int method;
    std::function<void(const fs::path&)> harm;
    int status;
    const char* message;
};

void flip_byte_of(const fs::path& archive, const std::string& inside) {
    std::string s = read_file(archive);
    std::size_t at = s.find(inside);
    ASSERT_NE(at, std::string::npos);
    s[at + 3] ^= 0x20;
    write_file(archive, s);
}

void PrintTo(const Damage& c, std::ostream* os) { *os << c.what; }

class Damaged : public Pkunzip, public ::testing::WithParamInterface<Damage> {};

TEST_P(Damaged, RefusedWithReasonAndNothingLeft) {
    const Damage& c = GetParam();
    zip("X.ZIP", {{"FILE_ID.DIZ", kDiz + sample_text(3000), c.method}});
    c.harm(dir / "X.ZIP");
    Result r = pk({"-e", "-o", "X", "FILE_ID.DIZ"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(left(), Names{});
    // One line, ending in CR LF.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, Damaged,
    ::testing::Values(
        Damage{"flipped_stored_byte", 0, [](const fs::path& p) { flip_byte_of(p, "KELPOT TEST"); },
               2, "FILE_ID.DIZ: CRC error"},
        Damage{"wrong_crc", 8,
               [](const fs::path& p) { patch_first_member(p, Field::crc, 0x12345678); }, 2,
               "FILE_ID.DIZ: CRC error"},
        // The stream goes on past the declared size: stopped there, never written on.
        Damage{"longer_than_declared", 8,
               [](const fs::path& p) { patch_first_member(p, Field::size, 100); }, 2,
               "FILE_ID.DIZ: data longer than its stored size"},
        Damage{"stored_longer_than_declared", 0,
               [](const fs::path& p) { patch_first_member(p, Field::size, 100); }, 2,
               "FILE_ID.DIZ: data longer than its stored size"},
        Damage{"shorter_than_declared", 8,
               [](const fs::path& p) { patch_first_member(p, Field::size, 1 << 20); }, 2,
               "FILE_ID.DIZ: data shorter than its stored size"},
        Damage{"data_past_the_end", 8,
               [](const fs::path& p) { patch_first_member(p, Field::compressed_size, 1 << 24); }, 2,
               "FILE_ID.DIZ: data runs past the end of the archive"},
        Damage{"unsupported_method", 8,
               [](const fs::path& p) { patch_first_member(p, Field::method, 97); }, 4,
               "FILE_ID.DIZ: compression method 97 not supported"},
        Damage{"truncated_in_the_data", 8, [](const fs::path& p) { fs::resize_file(p, 200); }, 3,
               "X: not a zip file"},
        Damage{"truncated_in_the_directory", 8,
               [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 30); }, 3,
               "X: not a zip file"},
        Damage{"last_byte_missing", 0,
               [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 1); }, 3,
               "X: not a zip file"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.what); });

// The end record is searched backwards from the end of the file, past a comment of any
// length; an end record signature inside the comment does not lead astray.
TEST_F(Pkunzip, EndRecordBehindLongComments) {
    for (int len : {0, 100, 4000, 5000, 65535}) {
        Result made = python(dir.path(), R"(
import sys, zipfile
n = int(sys.argv[1])
fake = b"PK\x05\x06" + b"\xff" * 18
with zipfile.ZipFile("X.ZIP", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("FILE_ID.DIZ", sys.argv[2])
    z.comment = (fake * (n // len(fake) + 1))[:n]
)",
                             {std::to_string(len), kDiz});
        ASSERT_EQ(made.status, 0) << made.err;
        Result r = pk({"-e", "-o", "X", "FILE_ID.DIZ"});
        EXPECT_EQ(r.status, 0) << "comment of " << len << ": " << r.err;
        EXPECT_EQ(read_file(dir / "FILE_ID.DIZ"), kDiz);
        fs::remove(dir / "FILE_ID.DIZ");
    }
}

struct Climb {
    const char* what;
    std::string name;
    Names written;
    int status;
};

void PrintTo(const Climb& c, std::ostream* os) { *os << c.what; }

class ClimbingNames : public Pkunzip, public ::testing::WithParamInterface<Climb> {};

// Member names that point elsewhere give a file in the current folder or nothing, and
// nothing anywhere else.
TEST_P(ClimbingNames, NothingWrittenOutsideTheFolder) {
    TempDir top;
    fs::create_directories(top / "x");
    fs::path work = top / "a" / "b" / "work";
    fs::create_directories(work);
    make_zip(work / "X.ZIP", {{GetParam().name, kDiz}});
    Result r = pkunzip(work, {"-e", "X"});
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    Names in_work = names_in(work);
    in_work.erase(std::find(in_work.begin(), in_work.end(), "X.ZIP"));
    EXPECT_EQ(in_work, GetParam().written);
    std::size_t count = 0;
    for (auto it = fs::recursive_directory_iterator(top.path());
         it != fs::recursive_directory_iterator(); ++it)
        ++count;
    // top/x, top/a, top/a/b, the work folder, the archive and what was written in it.
    EXPECT_EQ(count, 5 + GetParam().written.size());
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, ClimbingNames,
    ::testing::Values(Climb{"dot_dot", "../../x/FILE_ID.DIZ", {"FILE_ID.DIZ"}, 0},
                      Climb{"dot_dot_backslash", "..\\..\\x\\FILE_ID.DIZ", {"FILE_ID.DIZ"}, 0},
                      Climb{"absolute", "/tmp/FILE_ID.DIZ", {"FILE_ID.DIZ"}, 0},
                      Climb{"drive", "C:\\FILE_ID.DIZ", {"FILE_ID.DIZ"}, 0},
                      Climb{"only_dot_dot", "../..", {}, 2},
                      Climb{"control_character", "x/FILE\x1b[2J.DIZ", {}, 2}),
    [](const ::testing::TestParamInfo<Climb>& info) { return std::string(info.param.what); });

// An encrypted member with a terminal on every standard stream: no password is asked and
// nothing is waited for.
TEST_F(Pkunzip, EncryptedOnATerminalNeverWaits) {
    if (!have_tool("zip")) GTEST_SKIP() << "Info-ZIP zip not installed";
    write_file(dir / "FILE_ID.DIZ", kDiz);
    ASSERT_EQ(run_in(dir.path(), {"zip", "-q", "-P", "secret", "X.ZIP", "FILE_ID.DIZ"}).status, 0);
    fs::remove(dir / "FILE_ID.DIZ");

    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::string slave = ::ptsname(master);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        int fd = ::open(slave.c_str(), O_RDWR);
        if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) ::_exit(126);
        for (int i = 0; i < 3; ++i) ::dup2(fd, i);
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::execl(kPkunzip.c_str(), "pkunzip", "-e", "X", "FILE_ID.DIZ", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0);
    std::string screen;
    bool exited = false;
    for (int waited = 0; !exited && waited < 100;) {
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {master, POLLIN, 0}};
        int n = ::poll(fds, 2, 100);
        if (n == 0) {
            ++waited;  // 10 s in all
            continue;
        }
        if (fds[1].revents & POLLIN) {
            char buf[256];
            ssize_t got = ::read(master, buf, sizeof buf);
            if (got > 0) screen.append(buf, static_cast<std::size_t>(got));
        }
        if (fds[0].revents & POLLIN) exited = true;
    }
    if (!exited) ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
    char buf[256];
    for (ssize_t got; (got = ::read(master, buf, sizeof buf)) > 0;)
        screen.append(buf, static_cast<std::size_t>(got));
    ::close(pidfd);
    ::close(master);
    ASSERT_TRUE(exited) << "pkunzip still running after 10 s on a terminal: " << screen;
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 4);
    EXPECT_NE(screen.find("FILE_ID.DIZ: encrypted"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("assword"), std::string::npos) << screen;
    EXPECT_EQ(left(), Names{});
}

// A member larger than the free space is refused before a byte is written; the others are
// extracted. Needs a small tmpfs, which only root can mount.
TEST_F(Pkunzip, DiskFullLeavesNoPartialFile) {
    TempDir mnt;
    if (::geteuid() != 0 || ::mount("tmpfs", mnt.path().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    struct Unmount {
        const fs::path& p;
        ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
    } unmount{mnt.path()};
    make_zip(dir / "X.ZIP", {{"FILE_ID.DIZ", kDiz},
                             {"BIG.DAT", random_bytes(1 << 20), 0},
                             {"MIDDLE.DAT", random_bytes(200 << 10), 0}});
    Result r = pkunzip(mnt.path(), {"-e", (dir / "X.ZIP").string()});
    EXPECT_EQ(r.status, 50) << r.err;
    EXPECT_NE(r.err.find("BIG.DAT: write error"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(mnt / "FILE_ID.DIZ"), kDiz);
    EXPECT_EQ(names_in(mnt.path()), (Names{"FILE_ID.DIZ", "MIDDLE.DAT"})) << r.err;
    EXPECT_EQ(read_file(mnt / "MIDDLE.DAT"), random_bytes(200 << 10));
    // Now too little room for the middle one as well.
    write_file(mnt / "FILLER", random_bytes(100 << 10));
    fs::remove(mnt / "MIDDLE.DAT");
    r = pkunzip(mnt.path(), {"-e", (dir / "X.ZIP").string(), "MIDDLE.DAT"});
    EXPECT_EQ(r.status, 50) << r.err;
    EXPECT_EQ(names_in(mnt.path()), (Names{"FILE_ID.DIZ", "FILLER"})) << r.err;
}

// Stopped by a signal in the middle of a member (here: the file size limit), the temporary
// file goes with the process.
TEST_F(Pkunzip, KilledWhileWritingLeavesNothing) {
    zip("X.ZIP", {{"BIG.DAT", random_bytes(1 << 20), 0}});
    Result r = run_in(dir.path(), {kPkunzip.string(), "-e", "X"}, [] {
        rlimit lim{64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    });
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
    EXPECT_EQ(left(), Names{});
}

}  // namespace
