// SPDX-License-Identifier: MIT
// The bundled extractors arj, lha, unrar and 7z, run as kelpot runs them: the bytes they write
// agree with what the archivers themselves and 7-Zip or bsdtar extract; what they cannot
// extract whole (damaged, encrypted) leaves no file; nothing is written outside the folder,
// under a path from the archive, over an existing file, or through a link.
#include <gtest/gtest.h>

#include <map>

#include "xtract_support.hpp"

namespace {

using namespace xtest;

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// --- ARJ, made by Debian's arj ---------------------------------------------------------

class ArjMethods : public ::testing::TestWithParam<int> {};

TEST_P(ArjMethods, EveryMemberAsArjWroteIt) {
    if (!have_tool("arj")) GTEST_SKIP() << "arj not installed";
    TempDir d;
    fs::create_directory(d / "src");
    write_file(d / "src" / "FILE_ID.DIZ", sample_text(700, 3));
    write_file(d / "src" / "BIG.TXT", sample_text(300000, 5));      // several blocks
    write_file(d / "src" / "RANDOM.BIN", random_bytes(70000, 11));  // distances past 26 KB
    write_file(d / "src" / "EMPTY.TXT", "");
    const std::string m = std::to_string(GetParam());
    ASSERT_EQ(run_in(d / "src", {"sh", "-c", "arj a -m" + m + " -y ../T.ARJ * > /dev/null"}).status,
              0);
    fs::create_directory(d / "out");
    const Result r = tool("arj", d / "out", {"e", "../T"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* f : {"FILE_ID.DIZ", "BIG.TXT", "RANDOM.BIN", "EMPTY.TXT"}) {
        EXPECT_EQ(read_file(d / "out" / f), read_file(d / "src" / f)) << f << ", method " << m;
        // c: the same bytes on standard output, nothing more on disk.
        const Result shown = tool("arj", d / "out", {"c", "../T", f});
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.out, read_file(d / "src" / f)) << f << ", method " << m;
    }
    EXPECT_EQ(names_in(d / "out").size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Methods0To4, ArjMethods, ::testing::Values(0, 1, 2, 3, 4));

// --- The test archives of other formats, against 7-Zip and bsdtar -------------------------

// What an oracle extracts from an archive, member by member (so that one member it cannot
// give does not stop the rest), by file name in capitals: the one at the root when several
// members share it. `extract` writes the named member to standard output.
std::map<std::string, std::string> oracle_files(const fs::path& archive,
                                                const std::string& extract) {
    std::map<std::string, std::string> files;
    const Result list = run_in(fs::temp_directory_path(), {"bsdtar", "-tf", archive.string()});
    // The long listing, line for line: links and folders are no files (and bsdtar of Debian
    // 12 never ends extracting a RAR 5 hard link to standard output).
    const Result kinds = run_in(fs::temp_directory_path(), {"bsdtar", "-tvf", archive.string()});
    std::istringstream names(list.out), long_lines(kinds.out);
    std::string name, long_line;
    while (std::getline(names, name)) {
        std::getline(long_lines, long_line);
        if (name.empty() || long_line.empty() || long_line[0] != '-' ||
            long_line.find(" link to ") != std::string::npos)
            continue;
        const Result r =
            run_in(fs::temp_directory_path(),
                   {"sh", "-c", extract + " \"$0\" \"$1\" 2>/dev/null", archive.string(), name});
        if (r.status != 0) continue;
        const std::size_t sep = name.find_last_of('/');
        const std::string key = upper(sep == std::string::npos ? name : name.substr(sep + 1));
        if (sep == std::string::npos || !files.contains(key)) files[key] = r.out;
    }
    return files;
}

TEST(OtherFormats, TestArchivesGiveWhatSevenZipOrBsdtarExtract) {
    if (!fs::is_directory(kOther)) GTEST_SKIP() << "no test archives at " << kOther;
    if (!have_tool("7zz") || !have_tool("bsdtar")) GTEST_SKIP() << "7zz or bsdtar not installed";
    int archives = 0;
    for (const auto& e : fs::directory_iterator(kOther)) {
        const std::string ext = upper(e.path().extension().string());
        std::string program;
        std::vector<std::string> oracles;
        if (ext == ".7Z" || ext == ".LZH") {
            program = ext == ".7Z" ? "7z" : "lha";
            oracles = {"7zz e -so -pnone", "bsdtar -xOf"};
        } else if (ext == ".RAR") {
            program = "unrar";  // Debian's 7-Zip has no RAR codec
            oracles = {"bsdtar -xOf"};
        } else {
            continue;
        }
        ++archives;
        SCOPED_TRACE(e.path().filename().string());
        TempDir d;
        const Result r = tool(program, d.path(), {"e", e.path().string()});
        std::vector<std::map<std::string, std::string>> expected;
        for (const std::string& o : oracles)
            expected.push_back(oracle_files(fs::canonical(e.path()), o));
        for (const std::string& name : names_in(d.path())) {
            ASSERT_NE(name.front(), '.') << "a temporary file was left: " << name;
            bool checked = false;
            for (const auto& files : expected) {
                auto it = files.find(name);
                if (it == files.end()) continue;
                EXPECT_EQ(read_file(d / name), it->second) << name;
                // c: the same member's bytes on standard output, nothing on disk.
                TempDir c;
                const Result shown = tool(program, c.path(), {"c", e.path().string(), name});
                EXPECT_EQ(shown.out, it->second) << name << ": " << shown.err;
                EXPECT_EQ(names_in(c.path()).size(), 0u) << name;
                checked = true;
                break;
            }
            EXPECT_TRUE(checked) << name << " was written, but no oracle extracts it";
        }
        // A member that could not be written whole is said, and the status tells.
        EXPECT_EQ(r.status == 0, r.err.empty()) << r.err;
    }
    EXPECT_GT(archives, 20);
}

// Members the bundled libarchive cannot give whole leave nothing, with their reason.
struct Refused {
    const char* archive;
    const char* program;
    const char* member;
    const char* reason;
    int status;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.archive; }

class RefusedMembers : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedMembers, NoFileAndTheReason) {
    const Refused& c = GetParam();
    if (!fs::exists(kOther / c.archive)) GTEST_SKIP() << "no " << c.archive << " in " << kOther;
    TempDir d;
    const Result r = tool(c.program, d.path(), {"e", (kOther / c.archive).string(), c.member});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(upper(c.member) + ": " + c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d / upper(c.member)));
    EXPECT_EQ(names_in(d.path()).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Libarchive, RefusedMembers,
    ::testing::Values(
        Refused{"test_read_format_7zip_encryption.7z", "7z", "bar.txt", "encrypted", 4},
        Refused{"test_read_format_rar4_encrypted.rar", "unrar", "b.txt", "encrypted", 4},
        Refused{"test_read_format_7zip_zstd.7z", "7z", "file1", "Unknown codec", 4},
        // Decoded wrongly by Debian 12's libarchive: its CRC check keeps the bytes out.
        Refused{"test_read_format_rar_multi_lzss_blocks.rar", "unrar", "multi_lzss_blocks_test.txt",
                "File CRC error", 2}));

// --- Choosing the member, and where it goes ------------------------------------------------

struct Made {
    const char* what;
    const char* needs;    // the archiver on PATH
    std::string make;     // run in src/ (which holds FILE_ID.DIZ and sub/file_id.diz)
    const char* program;  // our extractor
    const char* archive;
};

void PrintTo(const Made& c, std::ostream* os) { *os << c.what; }

class RootFirst : public ::testing::TestWithParam<Made> {};

// The member in a folder comes first in the archive; the one at the root, in other letters,
// is the one meant.
TEST_P(RootFirst, TheMemberAtTheRootWhateverItsCase) {
    const Made& c = GetParam();
    if (!have_tool(c.needs)) GTEST_SKIP() << c.needs << " not installed";
    TempDir d;
    fs::create_directories(d / "src" / "sub");
    write_file(d / "src" / "sub" / "FILE_ID.DIZ", "the one in a folder\r\n");
    write_file(d / "src" / "file_id.diz", "the one at the root\r\n");
    ASSERT_EQ(run_in(d / "src", {"sh", "-c", c.make + " > /dev/null"}).status, 0);
    fs::create_directory(d / "out");
    const Result r =
        tool(c.program, d / "out", {"e", std::string("../") + c.archive, "FILE_ID.DIZ"});
    EXPECT_EQ(read_file(d / "out" / "FILE_ID.DIZ"), "the one at the root\r\n") << r.err;
    EXPECT_EQ(names_in(d / "out"), std::vector<std::string>{"FILE_ID.DIZ"});
    EXPECT_FALSE(fs::exists(d / "out" / "sub"));
    // The other one is named, not written.
    EXPECT_EQ(r.status, 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Archivers, RootFirst,
    ::testing::Values(
        Made{"arj", "arj", "arj a -y ../A.ARJ sub/FILE_ID.DIZ file_id.diz", "arj", "A.ARJ"},
        Made{"lha", "lha", "lha a ../A.LZH sub/FILE_ID.DIZ file_id.diz", "lha", "A.LZH"},
        Made{"7z", "7zz", "7zz a ../A.7Z sub/FILE_ID.DIZ file_id.diz", "7z", "A.7Z"},
        // bsdtar writes no RAR; 7z through libarchive's writer instead.
        Made{"bsdtar_7z", "bsdtar", "bsdtar --format 7zip -cf ../B.7Z sub/FILE_ID.DIZ file_id.diz",
             "7z", "B"}));

// Hostile ARJ headers, written byte by byte.
struct Hostile {
    const char* what;
    std::vector<ArjMember> members;
    std::string expect;  // what FILE_ID.DIZ in the folder holds afterwards ("" none)
    int status;
    const char* reason;  // part of what standard error says
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.what; }

class HostileArj : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileArj, OnlyAWholeMemberInTheFolder) {
    const Hostile& c = GetParam();
    TempDir d;
    fs::create_directories(d / "in" / "deep");
    write_file(d / "in" / "deep" / "X.ARJ", arj_archive(c.members));
    const Result r = tool("arj", d / "in" / "deep", {"e", "X.ARJ", "FILE_ID.DIZ"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    if (c.expect.empty()) {
        EXPECT_FALSE(fs::exists(d / "in" / "deep" / "FILE_ID.DIZ"));
    } else {
        EXPECT_EQ(read_file(d / "in" / "deep" / "FILE_ID.DIZ"), c.expect);
    }
    // Nothing anywhere else: not beside the folder, not above it, not in a folder of its own.
    EXPECT_EQ(names_in(d / "in"), std::vector<std::string>{"deep"});
    EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"in"});
    for (const std::string& n : names_in(d / "in" / "deep"))
        EXPECT_TRUE(n == "X.ARJ" || n == "FILE_ID.DIZ") << n;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HostileArj,
    ::testing::Values(
        Hostile{"climbing_path", {{"..\\..\\FILE_ID.DIZ", "up\r\n"}}, "up\r\n", 0, ""},
        Hostile{"absolute_path", {{"/tmp/FILE_ID.DIZ", "abs\r\n"}}, "abs\r\n", 0, ""},
        Hostile{"garbled", {{"FILE_ID.DIZ", "secret\r\n", 0x01}}, "", 4, "FILE_ID.DIZ: encrypted"},
        Hostile{"bad_crc", {{"FILE_ID.DIZ", "damaged\r\n", 0, 0, true}}, "", 2, "CRC error"},
        Hostile{"split_volume",
                {{"FILE_ID.DIZ", "part\r\n", 0x04}},
                "",
                4,
                "continued in another volume"},
        Hostile{"folder_entry", {{"FILE_ID.DIZ", "", 0, 3}}, "", 11, "no such file"},
        Hostile{
            "damaged_root_then_folder",
            {{"sub/FILE_ID.DIZ", "from the folder\r\n"}, {"FILE_ID.DIZ", "bad\r\n", 0, 0, true}},
            "from the folder\r\n",
            2,
            "CRC error"}));

TEST(Extractors, NeverReplaceNorFollowWhatStandsThere) {
    TempDir d;
    write_file(d / "X.ARJ", arj_archive({{"FILE_ID.DIZ", "new\r\n"}, {"LINK.TXT", "new\r\n"}}));
    write_file(d / "FILE_ID.DIZ", "old\r\n");
    write_file(d / "target", "kept\r\n");
    fs::create_symlink("target", d / "LINK.TXT");
    const Result r = tool("arj", d.path(), {"e", "X"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("FILE_ID.DIZ: exists, skipped"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(d / "FILE_ID.DIZ"), "old\r\n");
    EXPECT_EQ(read_file(d / "target"), "kept\r\n");
    EXPECT_TRUE(fs::is_symlink(d / "LINK.TXT"));
}

// A link in an archive is never made, and never taken for the file it names.
TEST(Extractors, ALinkMemberIsNoFile) {
    if (!have_tool("bsdtar")) GTEST_SKIP() << "bsdtar not installed";
    TempDir d;
    fs::create_directory(d / "src");
    fs::create_symlink("/etc/passwd", d / "src" / "FILE_ID.DIZ");
    ASSERT_EQ(
        run_in(d / "src", {"bsdtar", "--format", "7zip", "-cf", "../L.7Z", "FILE_ID.DIZ"}).status,
        0);
    fs::create_directory(d / "out");
    const Result r = tool("7z", d / "out", {"e", "../L.7Z", "FILE_ID.DIZ"});
    EXPECT_EQ(r.status, 11) << r.err;
    EXPECT_EQ(names_in(d / "out").size(), 0u);
}

// The archive is found as DOS names it (an alias for a long host name, any case, the
// format's extension added), and anything else is said with pkunzip's statuses.
TEST(Extractors, ArchiveNamesAndCommandLines) {
    TempDir d;
    write_file(d / "Long Name Here.arj", arj_archive({{"FILE_ID.DIZ", "long\r\n"}}));
    write_file(d / "plain.arj", arj_archive({{"FILE_ID.DIZ", "plain\r\n"}}));
    write_file(d / "ZIPPED.ARJ", "PK\x03\x04 not an ARJ archive at all");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;  // on standard error
        const char* diz;   // FILE_ID.DIZ afterwards
    } cases[] = {
        {{"e", "LONGNA~1.ARJ", "file_id.diz"}, 0, "", "long\r\n"},
        {{"E", "PLAIN", "FILE_ID.DIZ"}, 0, "", "plain\r\n"},
        {{"e", "ZIPPED", "FILE_ID.DIZ"}, 3, "ZIPPED: not an ARJ archive", nullptr},
        {{"e", "NOTHERE.ARJ"}, 9, "NOTHERE.ARJ: archive not found", nullptr},
        {{"e", "PLAIN", "DESC.SDI"}, 11, "DESC.SDI: no such file in the archive", nullptr},
        {{"x", "PLAIN"}, 10, "unknown command x", nullptr},
        {{}, 10, "no archive given", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0] + " " + c.args[1]);
        fs::remove(d / "FILE_ID.DIZ");
        const Result r = tool("arj", d.path(), c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.diz != nullptr) {
            EXPECT_EQ(read_file(d / "FILE_ID.DIZ"), c.diz);
        } else {
            EXPECT_FALSE(fs::exists(d / "FILE_ID.DIZ"));
        }
    }
    const Result help = tool("unrar", d.path(), {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: unrar e|t|c archive[.RAR]"), std::string::npos);
}

}  // namespace
