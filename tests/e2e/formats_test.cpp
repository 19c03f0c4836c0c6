// SPDX-License-Identifier: MIT
// Every format a collection holds, with -a/--all-formats: a folder of ZIP, ARJ, LZH, LHA,
// RAR 4, RAR 5 and 7z archives made here (with and without FILE_ID.DIZ, one damaged of each,
// one encrypted, GAME.ZIP beside GAME.ARJ, one holding DESC.SDI only) gives every description
// exactly as 7-Zip (for RAR: bsdtar) extracts it, logs every miss, and changes nothing else.
// Without the option the same folder gives exactly the run of its ZIPs alone.
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "e2e_common.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kOther = fs::path(KELPOT_SOURCE_DIR) / ".." / "shared" / "testdata" / "other";

bool have(const std::string& tool) { return run_shell("command -v " + tool + " >/dev/null") == 0; }

// A description long enough that flipping a byte in the middle of the archive hits its data.
std::string description(const std::string& who) {
    std::string s;
    for (int i = 0; s.size() < 2500; ++i)
        s += who + " line " + std::to_string(i * 7919 % 1000) + " \xB0\xB1\xB2\r\n";
    return s;
}

void sh(const fs::path& cwd, const std::string& line) {
    ASSERT_EQ(run_shell("cd " + shell_quote(cwd.string()) + " && " + line + " >/dev/null 2>&1"), 0)
        << line;
}

void damage(const fs::path& archive) {
    std::string bytes = read_file(archive);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    write_file(archive, bytes);
}

// Packs `files` (name -> contents) into `archive` in `dir` with a shell command in which
// ARCHIVE and FILES stand for the names.
void pack(const fs::path& dir, const std::string& archive,
          const std::map<std::string, std::string>& files, std::string command) {
    TempDir stage("KS", false);
    std::string names;
    for (const auto& [name, data] : files) {
        write_file(stage / name, data);
        names += " " + name;
    }
    command.replace(command.find("ARCHIVE"), 7, shell_quote((dir / archive).string()));
    command.replace(command.find("FILES"), 5, names);
    sh(stage.path(), command);
}

constexpr const char* kArj = "arj a -m1 -y ARCHIVE FILES";
constexpr const char* kLha = "lha a ARCHIVE FILES";
constexpr const char* kSeven = "7zz a ARCHIVE FILES";

struct Folder {
    std::set<std::string> zips;                 // the ZIP archives, for the run without the option
    std::map<std::string, std::string> oracle;  // archive -> command extracting to stdout
    std::set<std::string> missing;              // archives logged without a description
};

// Makes the mixed folder; every archive is named in capitals, as DOS shows it.
Folder make_mixed(const fs::path& dir) {
    Folder f;
    const std::string readme = "nothing to describe\r\n";
    make_archive(dir / "GAME.ZIP", {{"FILE_ID.DIZ", description("game zip")}});
    make_archive(dir / "ZNONE.ZIP", {{"README.TXT", readme}});
    make_archive(dir / "ZBAD.ZIP", {{"FILE_ID.DIZ", description("bad zip")}});
    damage(dir / "ZBAD.ZIP");
    f.zips = {"GAME.ZIP", "ZNONE.ZIP", "ZBAD.ZIP"};

    pack(dir, "GAME.ARJ", {{"FILE_ID.DIZ", description("game arj")}}, kArj);
    pack(dir, "AOK.ARJ", {{"FILE_ID.DIZ", description("arj")}, {"README.TXT", readme}}, kArj);
    pack(dir, "ANONE.ARJ", {{"README.TXT", readme}}, kArj);
    pack(dir, "ABAD.ARJ", {{"FILE_ID.DIZ", description("bad arj")}}, kArj);
    damage(dir / "ABAD.ARJ");
    pack(dir, "ASDI.ARJ", {{"DESC.SDI", description("sdi")}}, kArj);
    pack(dir, "LOK.LZH", {{"FILE_ID.DIZ", description("lzh")}}, kLha);
    pack(dir, "LNONE.LZH", {{"README.TXT", readme}}, kLha);
    pack(dir, "LBAD.LZH", {{"FILE_ID.DIZ", description("bad lzh")}}, kLha);
    damage(dir / "LBAD.LZH");
    pack(dir, "HOK.LHA", {{"FILE_ID.DIZ", description("lha")}}, kLha);
    pack(dir, "SOK.7Z", {{"FILE_ID.DIZ", description("7z")}}, kSeven);
    pack(dir, "SNONE.7Z", {{"README.TXT", readme}}, kSeven);
    pack(dir, "SBAD.7Z", {{"FILE_ID.DIZ", description("bad 7z")}}, kSeven);
    damage(dir / "SBAD.7Z");
    pack(dir, "SENC.7Z", {{"FILE_ID.DIZ", description("secret")}}, "7zz a -pSECRET ARCHIVE FILES");

    // RAR: no Debian program writes it; libarchive's own test archives, one member renamed.
    const std::string rename =
        "python3 " + shell_quote(KELPOT_SOURCE_DIR "/tests/e2e/rar_rename.py");
    const std::string rar4 = shell_quote((kOther / "test_read_format_rar.rar").string());
    const std::string rar5 =
        shell_quote((kOther / "test_read_format_rar5_compressed.rar").string());
    sh(dir, rename + " " + rar4 + " R4OK.RAR FILE_ID.DIZ");
    sh(dir, "cp " + rar4 + " R4NONE.RAR");
    sh(dir, rename + " " + rar5 + " R5OK.RAR FILE_ID.DIZ");
    sh(dir, rename + " " + rar5 + " R5BAD.RAR FILE_ID.DIZ");
    damage(dir / "R5BAD.RAR");

    // Not archives of a listed format: a folder named like one, a text, an old description.
    fs::create_directory(dir / "FOLDER.ARJ");
    write_file(dir / "FOLDER.ARJ" / "FILE_ID.DIZ", "inside a folder\r\n");
    write_file(dir / "NOTES.TXT", "notes\r\n");
    write_file(dir / "OTHER.DIZ", "someone's own\r\n");

    for (const char* a : {"GAME.ZIP", "AOK.ARJ", "LOK.LZH", "HOK.LHA", "SOK.7Z"})
        f.oracle[a] = "7zz e -so";
    for (const char* a : {"R4OK.RAR", "R5OK.RAR"}) f.oracle[a] = "bsdtar -xOf";
    f.missing = {"ZNONE.ZIP", "ZBAD.ZIP", "ANONE.ARJ", "ABAD.ARJ",   "LNONE.LZH", "LBAD.LZH",
                 "SNONE.7Z",  "SBAD.7Z",  "SENC.7Z",   "R4NONE.RAR", "R5BAD.RAR"};
    return f;
}

// kelpot without a display, every question answered; PATH names no folder (unless `path`
// does), so the extractors found are kelpot's own (Debian's arj and lha would come first
// otherwise).
Outcome run_kelpot(const fs::path& dir, const std::string& args,
                   const std::string& path = "/nonexistent") {
    return run_headless(dir, "yes y", "PATH=" + shell_quote(path), args, 60);
}

std::string base_of(const std::string& archive) { return archive.substr(0, archive.find('.')); }

#define REQUIRE_ARCHIVERS()                                                              \
    do {                                                                                 \
        KELPOT_E2E_REQUIRE_BINARIES();                                                   \
        for (const char* t : {"arj", "lha", "7zz", "bsdtar", "python3"})                 \
            if (!have(t)) GTEST_SKIP() << t << " not installed";                         \
        if (!fs::is_directory(kOther)) GTEST_SKIP() << "no test archives at " << kOther; \
    } while (0)

TEST(AllFormats, EveryDescriptionAsSevenZipGivesItEveryMissLogged) {
    REQUIRE_ARCHIVERS();
    TempDir dir;
    const Folder f = make_mixed(dir.path());
    const auto before = folder_contents(dir.path());
    const fs::path report = dir.path().parent_path() / (dir.path().filename().string() + ".tsv");
    const Outcome r =
        run_kelpot(dir.path(), "-a --fallback=DESC.SDI --report=" + shell_quote(report.string()));
    EXPECT_EQ(r.status, 1) << r.err;
    const auto after = folder_contents(dir.path());

    // The report: every archive's result and, for a miss, its reason in its own format's terms.
    std::map<std::string, std::string> results;  // 8.3 name -> "result: reason"
    {
        std::istringstream lines(read_file(report));
        std::string line;
        std::getline(lines, line);  // the header
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
            ASSERT_GE(fields.size(), 6u) << line;
            results[fields[2]] = fields[4] + ": " + fields[5];
        }
    }
    fs::remove(report);
    const std::map<std::string, std::string> expected_results = {
        {"ZNONE.ZIP", "placeholder: no FILE_ID.DIZ"},
        {"ANONE.ARJ", "placeholder: no FILE_ID.DIZ"},
        {"LNONE.LZH", "placeholder: no FILE_ID.DIZ"},
        {"SNONE.7Z", "placeholder: no FILE_ID.DIZ"},
        {"R4NONE.RAR", "placeholder: no FILE_ID.DIZ"},
        {"SENC.7Z", "placeholder: encrypted"},
        {"ASDI.ARJ", "description: description from DESC.SDI"},
        {"GAME.ARJ", "skipped: GAME.DIZ is the description of GAME.ZIP"},
        {"AOK.ARJ", "description: "},
        {"R5OK.RAR", "description: "},
    };
    for (const auto& [name, result] : expected_results) EXPECT_EQ(results[name], result) << name;
    for (const char* damaged : {"ZBAD.ZIP", "ABAD.ARJ", "LBAD.LZH", "SBAD.7Z", "R5BAD.RAR"}) {
        EXPECT_TRUE(results[damaged].starts_with("placeholder: ")) << damaged;
        EXPECT_NE(results[damaged], "placeholder: no FILE_ID.DIZ") << damaged;
    }
    EXPECT_EQ(results.size(), f.oracle.size() + f.missing.size() + 2);

    for (const auto& [archive, oracle] : f.oracle) {
        SCOPED_TRACE(archive);
        TempDir o("KO", false);
        const fs::path expected = o / "expected";
        ASSERT_EQ(run_shell(oracle + " " + shell_quote((dir / archive).string()) +
                            " FILE_ID.DIZ > " + shell_quote(expected.string())),
                  0);
        ASSERT_TRUE(after.contains(base_of(archive) + ".DIZ"));
        EXPECT_EQ(after.at(base_of(archive) + ".DIZ"), read_file(expected));
    }
    // The dialog shows every format's archives by their whole names.
    for (const char* shown : {"AOK.ARJ", "LOK.LZH", "HOK.LHA", "R4OK.RAR", "SOK.7Z", "GAME.ZIP"})
        EXPECT_NE(r.out.find(shown), std::string::npos) << shown;
    EXPECT_EQ(after.at("ASDI.DIZ"), description("sdi"));
    EXPECT_NE(r.out.find("FILE_ID.DIZ not found, description from DESC.SDI"), std::string::npos);

    // Each miss: its placeholder and its log line, naming its own format; GAME.ARJ logged
    // beside the ZIP that keeps GAME.DIZ. DESC.SDI is no miss.
    std::set<std::string> expected_log;
    for (const std::string& a : f.missing) {
        const std::string base = base_of(a), ext = a.substr(a.find('.') + 1);
        EXPECT_EQ(after.at(base + ".DIZ"), base + " -Contains NO FILE_ID.DIZ\r\n") << a;
        expected_log.insert(a + " -Contains NO FILE_ID.DIZ!  ALSO check if " + ext +
                            " is corrupt.");
    }
    expected_log.insert("GAME.ARJ -NOT extracted: GAME.DIZ is the description of GAME.ZIP.");
    std::set<std::string> log;
    std::string err = after.at("KELPOT.ERR");
    for (std::size_t at; (at = err.find("\r\n")) != std::string::npos; err.erase(0, at + 2))
        log.insert(err.substr(0, at));
    EXPECT_EQ(log, expected_log);
    EXPECT_EQ(err, "");

    // Nothing else changed: every archive as it was, no other file made.
    std::set<std::string> made = {"KELPOT.ERR", "ASDI.DIZ"};
    for (const auto& [a, _] : f.oracle) made.insert(base_of(a) + ".DIZ");
    for (const std::string& a : f.missing) made.insert(base_of(a) + ".DIZ");
    for (const auto& [name, data] : after) {
        if (made.contains(name)) continue;
        ASSERT_TRUE(before.contains(name)) << name << " was made";
        EXPECT_EQ(data, before.at(name)) << name << " changed";
    }
    EXPECT_EQ(before.size() + made.size(), after.size());
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(e.is_regular_file() || e.path().filename() == "FOLDER.ARJ")
            << e.path() << " was made";
    EXPECT_EQ(folder_contents(dir / "FOLDER.ARJ").size(), 1u);
    EXPECT_EQ(r.out.find("FOLDER.ARJ"), std::string::npos) << "a folder was listed";
    EXPECT_EQ(r.out.find("NOTES.TXT"), std::string::npos) << "a text was listed";
}

// A DESC.SDI standing in the folder is not an archive's: it is never stored as one's
// description, and stays as it was.
TEST(AllFormats, AFolderDescSdiIsNoArchivesDescription) {
    REQUIRE_ARCHIVERS();
    TempDir dir;
    pack(dir.path(), "ONLYSDI.ARJ", {{"DESC.SDI", description("sdi")}}, kArj);
    make_archive(dir / "NOTHING.ZIP", {{"README.TXT", "no description\r\n"}});
    write_file(dir / "DESC.SDI", "the folder's own\r\n");
    const Outcome r = run_kelpot(dir.path(), "-a --fallback=DESC.SDI");
    EXPECT_EQ(r.status, 1) << r.err;
    const auto after = folder_contents(dir.path());
    EXPECT_EQ(after.at("DESC.SDI"), "the folder's own\r\n");
    EXPECT_EQ(after.at("ONLYSDI.DIZ"), "ONLYSDI -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(after.at("NOTHING.DIZ"), "NOTHING -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(after.at("KELPOT.ERR"),
              "NOTHING.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n"
              "ONLYSDI.ARJ -Contains NO FILE_ID.DIZ!  ALSO check if ARJ is corrupt.\r\n");
}

// Without the option, the mixed folder gives exactly the run of its ZIPs alone: the same
// screens, the same descriptions and log, and no other archive touched.
TEST(AllFormats, WithoutTheOptionOnlyTheZips) {
    REQUIRE_ARCHIVERS();
    TempDir mixed, zips_only;
    const Folder f = make_mixed(mixed.path());
    for (const std::string& z : f.zips) fs::copy_file(mixed / z, zips_only / z);
    const auto before = folder_contents(mixed.path());
    const Outcome a = run_kelpot(mixed.path(), "");
    const Outcome b = run_kelpot(zips_only.path(), "");
    EXPECT_EQ(a.status, 1) << a.err;
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(a.out.find("arj"), std::string::npos);
    auto after = folder_contents(mixed.path());
    for (const auto& [name, data] : folder_contents(zips_only.path())) {
        EXPECT_EQ(after[name], data) << name;
        if (!before.contains(name)) after.erase(name);
    }
    for (const auto& [name, data] : before) EXPECT_EQ(after[name], data) << name;
    EXPECT_EQ(after.size(), before.size());
}

// --update with every format: an archive whose NAME.DIZ is not older than it is left as it
// is, and of two with one base name the ZIP keeps GAME.DIZ even when only the other changed.
TEST(AllFormats, UpdateLooksAtEachArchiveAndKeepsTheZipsDescription) {
    REQUIRE_ARCHIVERS();
    TempDir dir;
    make_archive(dir / "GAME.ZIP", {{"FILE_ID.DIZ", description("game zip")}});
    pack(dir.path(), "GAME.ARJ", {{"FILE_ID.DIZ", description("game arj")}}, kArj);
    pack(dir.path(), "AOK.ARJ", {{"FILE_ID.DIZ", description("arj")}}, kArj);
    const std::string skipped =
        "GAME.ARJ -NOT extracted: GAME.DIZ is the description of GAME.ZIP.\r\n";
    Outcome r = run_kelpot(dir.path(), "-a");
    ASSERT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(read_file(dir / "GAME.DIZ"), description("game zip"));
    ASSERT_EQ(read_file(dir / "KELPOT.ERR"), skipped);

    r = run_kelpot(dir.path(), "-a -u");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("AOK.arj"), std::string::npos) << "an unchanged archive was extracted";
    EXPECT_EQ(read_file(dir / "KELPOT.ERR"), skipped);

    fs::last_write_time(dir / "GAME.ARJ", fs::file_time_type::clock::now() + std::chrono::hours(1));
    r = run_kelpot(dir.path(), "-a -u");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file(dir / "GAME.DIZ"), description("game zip"));
    EXPECT_EQ(read_file(dir / "AOK.DIZ"), description("arj"));
    EXPECT_EQ(read_file(dir / "KELPOT.ERR"), skipped);
}

// --dry-run with every format: each archive's description read through its bundled
// extractor's c command (DESC.SDI's with --fallback), the other of one base name skipped, and
// nothing in the folder changed.
TEST(AllFormats, DryRunSaysWhatEachFormatWouldStore) {
    REQUIRE_ARCHIVERS();
    TempDir dir;
    make_archive(dir / "GAME.ZIP", {{"FILE_ID.DIZ", "game zip\r\n"}});
    pack(dir.path(), "GAME.ARJ", {{"FILE_ID.DIZ", "game arj\r\n"}}, kArj);
    pack(dir.path(), "LOK.LZH", {{"FILE_ID.DIZ", "lzh\r\n"}}, kLha);
    pack(dir.path(), "SNONE.7Z", {{"README.TXT", "nothing\r\n"}}, kSeven);
    pack(dir.path(), "ASDI.ARJ", {{"DESC.SDI", "sdi\r\n"}}, kArj);
    const auto before = folder_contents(dir.path());
    const Outcome r = run_kelpot(dir.path(), "-n -a --fallback=DESC.SDI --report=-");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(folder_contents(dir.path()), before) << "nothing in the folder changed";
    for (const char* said : {
             "GAME.ZIP: GAME.DIZ new, 10 bytes:\n    game zip\n",
             "GAME.ARJ: not extracted, GAME.DIZ is the description of GAME.ZIP\n",
             "LOK.LZH: LOK.DIZ new, 5 bytes:\n    lzh\n",
             "SNONE.7Z: SNONE.DIZ new, placeholder (no FILE_ID.DIZ)\n",
             "ASDI.ARJ: ASDI.DIZ new, 5 bytes from DESC.SDI:\n    sdi\n",
             "\tASDI.ARJ\tASDI.ARJ\tASDI.DIZ\twould be description\tdescription from DESC.SDI\t5\n",
             "\tGAME.ARJ\tGAME.ARJ\t\twould be skipped\tGAME.DIZ is the description of "
             "GAME.ZIP\t\n",
         })
        EXPECT_NE(r.out.find(said), std::string::npos) << said << "\nin\n" << r.out;
}

// --- every format under the run's safeguards

struct FormatCase {
    const char* ext;      // the archives' extension
    const char* pack;     // the command making them
    const char* program;  // the extractor's name on the PATH
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.ext; }

class EachFormat : public testing::TestWithParam<FormatCase> {};

// The description limit holds for every format's extractor, DESC.SDI's included: one byte
// past 64 KiB gets the placeholder and a log line in the format's own terms, one at the limit
// is stored whole, and an old description makes way for a new one.
TEST_P(EachFormat, DescriptionsBoundedAndTheirLogLinesInTheFormatsTerms) {
    REQUIRE_ARCHIVERS();
    const FormatCase& c = GetParam();
    const std::string ext = c.ext;
    TempDir dir;
    pack(dir.path(), "BIG." + ext, {{"FILE_ID.DIZ", std::string(65537, 'd')}}, c.pack);
    pack(dir.path(), "EDGE." + ext, {{"FILE_ID.DIZ", std::string(65536, 'e')}}, c.pack);
    pack(dir.path(), "SDI." + ext, {{"DESC.SDI", std::string(65537, 's')}}, c.pack);
    pack(dir.path(), "OLD." + ext, {{"FILE_ID.DIZ", "the new one\r\n"}}, c.pack);
    write_file(dir / "BIG.DIZ", "an earlier run's\r\n");
    write_file(dir / "OLD.DIZ", "an earlier run's\r\n");
    const Outcome r = run_kelpot(dir.path(), "-a --fallback=DESC.SDI");
    EXPECT_EQ(r.status, 1) << r.err;
    const auto after = folder_contents(dir.path());
    EXPECT_EQ(after.at("BIG.DIZ"), "BIG -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(after.at("SDI.DIZ"), "SDI -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(after.at("EDGE.DIZ"), std::string(65536, 'e'));
    EXPECT_EQ(after.at("OLD.DIZ"), "the new one\r\n");
    EXPECT_EQ(after.at("KELPOT.ERR"),
              "BIG." + ext + " -FILE_ID.DIZ too large!  Over 64 KB, not stored.\r\n" + "SDI." +
                  ext + " -FILE_ID.DIZ too large!  Over 64 KB, not stored.\r\n");
    for (const char* gone : {"FILE_ID.DIZ", "DESC.SDI"}) EXPECT_FALSE(after.contains(gone)) << gone;
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path() << " was left";
}

// An extractor of the user's own, first on the PATH: a FILE_ID.DIZ it writes under the name
// itself is not stored and the old description stays; one that cannot write (status 50) ends
// the run as a full disk, the old description as it was.
TEST_P(EachFormat, TheOldDescriptionStaysUntilTheNewOneStands) {
    REQUIRE_ARCHIVERS();
    const FormatCase& c = GetParam();
    const std::string ext = c.ext;
    const fs::path bundled =
        kelpot_binary().parent_path().parent_path() / "libexec" / "kelpot" / "bin" / c.program;
    ASSERT_TRUE(fs::exists(bundled)) << bundled;
    struct Step {
        const char* what;
        std::string script;
        int status;
        std::string log;
    };
    const std::vector<Step> steps = {
        {"foreign",
         "printf 'not from A\\r\\n' > FILE_ID.DIZ\nexec " + shell_quote(bundled.string()) +
             " \"$@\"\n",
         1,
         "A." + ext + " -FILE_ID.DIZ not extracted from this " + ext +
             "!  Another program made it; not stored.\r\n"},
        {"write error", "exit 50\n", 2, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        TempDir dir, bin("BN");
        pack(dir.path(), "A." + ext, {{"FILE_ID.DIZ", "A's own\r\n"}}, c.pack);
        write_file(dir / "A.DIZ", "an earlier run's\r\n");
        write_file(bin / c.program, "#!/bin/sh\n" + step.script);
        fs::permissions(bin / c.program, fs::perms::owner_all);
        const Outcome r = run_kelpot(dir.path(), "-a", bin.path().string());
        EXPECT_EQ(r.status, step.status) << r.err;
        auto after = folder_contents(dir.path());
        EXPECT_EQ(after["A.DIZ"], "an earlier run's\r\n");
        if (!step.log.empty()) {
            EXPECT_EQ(after["KELPOT.ERR"], step.log);
            std::string lower = ext;
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_NE(r.out.find("FILE_ID.DIZ was not extracted from A." + lower + ": not stored"),
                      std::string::npos)
                << r.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EachFormat,
                         testing::Values(FormatCase{"ARJ", kArj, "arj"},
                                         FormatCase{"LZH", kLha, "lha"},
                                         FormatCase{"7Z", kSeven, "7z"}),
                         [](const auto& info) { return "x" + std::string(info.param.ext); });

}  // namespace
}  // namespace e2e
