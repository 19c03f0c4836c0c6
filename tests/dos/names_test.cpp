// SPDX-License-Identifier: MIT
#include "dos/names.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_folder.hpp"
#include "text/ascii.hpp"

namespace {

using dostest::TempFolder;
using Names = std::map<std::string, std::string>;  // host name -> short name

Names names_of(const dos::DirView& v) {
    Names out;
    for (const auto& e : v.entries()) out[e.host_name] = e.short_name;
    return out;
}

struct FolderCase {
    const char* what;
    std::vector<std::string> files;
    Names expected;  // only the names listed are checked
};

class ShortNames : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ShortNames, AreAssignedAsDocumented) {
    const FolderCase& c = GetParam();
    TempFolder t;
    for (const auto& f : c.files) t.file(f);
    Names got = names_of(dos::DirView::read(t.path()));
    for (const auto& [host, short_name] : c.expected) {
        ASSERT_TRUE(got.count(host)) << host;
        EXPECT_EQ(got[host], short_name) << c.what << ": " << host;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ShortNames,
    ::testing::Values(
        FolderCase{"mixed archive folder",
                   {"games.zip", "GAMES.ZIP", "Commander Keen 4.zip", "Commander Keen 5.zip",
                    "a.b.c.zip", "x&y;z.zip", "Tools|1>2.zip", ".hidden.zip", "readme",
                    "file_id.diz", "archive.tar.gz", "abc.", " .zip", "\xC3\x84rger.zip"},
                   {{"GAMES.ZIP", "GAMES.ZIP"},
                    {"games.zip", "GAMES~1.ZIP"},
                    {"Commander Keen 4.zip", "COMMAN~1.ZIP"},
                    {"Commander Keen 5.zip", "COMMAN~2.ZIP"},
                    {"a.b.c.zip", "ABC~1.ZIP"},
                    {"x&y;z.zip", "X_Y_Z~1.ZIP"},
                    {"Tools|1>2.zip", "TOOLS_~1.ZIP"},
                    {".hidden.zip", "HIDDEN~1.ZIP"},
                    {"readme", "README"},
                    {"file_id.diz", "FILE_ID.DIZ"},
                    {"archive.tar.gz", "ARCHIV~1.GZ"},
                    {"abc.", "ABC~1"},
                    {" .zip", "_~1.ZIP"},
                    {"\xC3\x84rger.zip", "_RGER~1.ZIP"}}},
        FolderCase{"an alias never takes a name a file already has",
                   {"Commander Keen 4.zip", "COMMAN~1.ZIP", "comman~2.zip"},
                   {{"COMMAN~1.ZIP", "COMMAN~1.ZIP"},
                    {"comman~2.zip", "COMMAN~2.ZIP"},
                    {"Commander Keen 4.zip", "COMMAN~3.ZIP"}}},
        FolderCase{"a dot-file does not move the aliases of visible files",
                   {".longfilename.txt", "longfilename.txt"},
                   {{"longfilename.txt", "LONGFI~1.TXT"}, {".longfilename.txt", "LONGFI~2.TXT"}}},
        FolderCase{
            "ten and more collisions shorten the base",
            {"verylongname01.txt", "verylongname02.txt", "verylongname03.txt", "verylongname04.txt",
             "verylongname05.txt", "verylongname06.txt", "verylongname07.txt", "verylongname08.txt",
             "verylongname09.txt", "verylongname10.txt", "verylongname11.txt"},
            {{"verylongname01.txt", "VERYLO~1.TXT"},
             {"verylongname09.txt", "VERYLO~9.TXT"},
             {"verylongname10.txt", "VERYL~10.TXT"},
             {"verylongname11.txt", "VERYL~11.TXT"}}},
        FolderCase{
            "long extensions and several dots",
            {"data.json", "v1.2.3", "READ ME.TXT"},
            {{"data.json", "DATA~1.JSO"}, {"v1.2.3", "V12~1.3"}, {"READ ME.TXT", "README~1.TXT"}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Every folder, however hostile its names, gives unique, valid and harmless short names.
TEST(ShortNames, AreUniqueValidAndSafe) {
    TempFolder t;
    for (const char* f :
         {"games.zip",  "GAMES.ZIP",   "Games.Zip",  "a b",       "a  b",     "a<b>c",
          "x|y",        "p;q&r",       "\"quoted\"", "star*",     "what?",    "plus+comma,eq=",
          "[brackets]", "back\\slash", "colon:",     "tab\tname", "..dots..", "COMMAN~1",
          "Commander",  "commander"})
        t.file(f);
    t.folder("Sub Folder");
    dos::DirView v = dos::DirView::read(t.path());
    std::set<std::string> seen;
    for (const auto& e : v.entries()) {
        EXPECT_TRUE(seen.insert(text::ascii_upper(e.short_name)).second) << e.short_name;
        EXPECT_TRUE(dos::is_valid_short_name(e.short_name))
            << e.host_name << " -> " << e.short_name;
        EXPECT_EQ(e.short_name.find_first_of(" <>|&;\"*?+,=[]/\\:\t"), std::string::npos)
            << e.short_name;
        EXPECT_EQ(e.short_name, text::ascii_upper(e.short_name));
    }
    const dos::DirEntry* sub = v.find("SUBFOL~1");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->is_dir);
}

TEST(ShortNames, DoNotDependOnCreationOrder) {
    std::vector<std::string> files = {
        "Commander Keen 4.zip", "commander keen 5.zip", "games.zip", "GAMES.ZIP",
        "Commander.zip",        "commande.zip"};
    TempFolder a, b;
    for (const auto& f : files) a.file(f);
    for (auto it = files.rbegin(); it != files.rend(); ++it) b.file(*it);
    EXPECT_EQ(names_of(dos::DirView::read(a.path())), names_of(dos::DirView::read(b.path())));
}

TEST(ShortNames, AreTheSameInAnotherProcess) {
    TempFolder t;
    for (const char* f : {"Commander Keen 4.zip", "Commander Keen 5.zip", "games.zip", "GAMES.ZIP",
                          "x&y;z.zip", ".profile"})
        t.file(f);
    dos::DirView first = dos::DirView::read(t.path());
    dos::DirView second = dos::DirView::read(t.path());
    EXPECT_EQ(names_of(first), names_of(second));

    std::string other;
    std::string cmd =
        "timeout -k 5 60 " + std::string(DOS_NAMES_DUMP) + " '" + t.path().string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) other += buf;
    ASSERT_EQ(::pclose(p), 0);
    std::string mine;
    for (const auto& e : first.entries()) mine += e.host_name + "\t" + e.short_name + "\n";
    EXPECT_EQ(other, mine);
}

TEST(DirView, SortsByShortNameAndFindsCaseInsensitively) {
    TempFolder t;
    for (const char* f : {"zeta.txt", "Alpha Beta.txt", "games.zip", ".hidden"}) t.file(f);
    dos::DirView v = dos::DirView::read(t.path());
    std::vector<std::string> order;
    for (const auto& e : v.entries()) order.push_back(e.short_name);
    EXPECT_EQ(order,
              (std::vector<std::string>{"ALPHAB~1.TXT", "GAMES.ZIP", "HIDDEN~1", "ZETA.TXT"}));

    struct {
        const char* name;
        const char* host;  // nullptr: not found
    } cases[] = {{"GAMES.ZIP", "games.zip"},
                 {"games.zip", "games.zip"},
                 {"alphab~1.txt", "Alpha Beta.txt"},
                 {"GAMES", nullptr},
                 {"HIDDEN~1", nullptr},  // hidden entries only by their host name
                 {".hidden", ".hidden"},
                 {".HIDDEN", nullptr}};
    for (const auto& c : cases) {
        const dos::DirEntry* e = v.find(c.name);
        if (c.host == nullptr) {
            EXPECT_EQ(e, nullptr) << c.name;
        } else {
            ASSERT_NE(e, nullptr) << c.name;
            EXPECT_EQ(e->host_name, c.host);
        }
    }
    ASSERT_NE(v.find(".hidden"), nullptr);
    EXPECT_TRUE(v.find(".hidden")->hidden);
}

TEST(DirView, MarksLinksAndFolders) {
    TempFolder t;
    t.folder("dir");
    t.file("file");
    std::filesystem::create_symlink("dir", t.path() / "dirlink");
    std::filesystem::create_symlink("file", t.path() / "filelink");
    std::filesystem::create_symlink("nowhere", t.path() / "dangling");
    dos::DirView v = dos::DirView::read(t.path());
    struct {
        const char* name;
        bool is_dir, is_link;
    } cases[] = {{"DIR", true, false},
                 {"FILE", false, false},
                 {"DIRLINK", true, true},
                 {"FILELINK", false, true},
                 {"DANGLING", false, true}};
    for (const auto& c : cases) {
        const dos::DirEntry* e = v.find(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->is_dir, c.is_dir) << c.name;
        EXPECT_EQ(e->is_link, c.is_link) << c.name;
    }
}

TEST(DirView, ReportsAMissingFolder) {
    EXPECT_THROW(dos::DirView::read("/nonexistent/folder/for/dos/test"),
                 std::filesystem::filesystem_error);
}

TEST(ShortNameRules, ValidNames) {
    struct {
        const char* name;
        bool valid;
    } cases[] = {{"GAMES.ZIP", true},
                 {"games.zip", true},
                 {"A", true},
                 {"ABCDEFGH.ABC", true},
                 {"COMMAN~1.ZIP", true},
                 {"A-B_C!{}.$%'", true},
                 {"\x8E"
                  "RGER.ZIP",
                  true},  // code page 437 letters are allowed
                 {"", false},
                 {".ZIP", false},
                 {"ABCDEFGHI", false},
                 {"A.ABCD", false},
                 {"A.", false},
                 {"A.B.C", false},
                 {"A B", false},
                 {"A*", false},
                 {"A?", false},
                 {"A&B", false},
                 {"A;B", false},
                 {"A|B", false},
                 {"A>B", false},
                 {"A<B", false},
                 {"A+B", false},
                 {"A,B", false},
                 {"A=B", false},
                 {"A[B]", false},
                 {"A\\B", false},
                 {"A/B", false},
                 {"C:A", false},
                 {"\"A\"", false},
                 {"A\tB", false}};
    for (const auto& c : cases) EXPECT_EQ(dos::is_valid_short_name(c.name), c.valid) << c.name;
}

}  // namespace

namespace {

// A folder to look names up in: files made in the order given, then folders and links.
struct LookupFolder {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> symlinks;    // name, target
    std::vector<std::pair<std::string, std::string>> hard_links;  // name, existing file
    std::vector<std::string>
        asked;  // besides every entry's host name, capitals, small letters and short name
};

const LookupFolder kLookupFolders[] = {
    {"own names, twins, aliases, folders, links, hidden and absent names",
     {"GAMES.ZIP", "games.zip", "Games.Zip", "tools.zip", "Commander Keen 4.zip", "a.b.c.zip",
      "FILE_ID.DIZ", ".hidden", "x&y;z.zip", "README"},
     {"SUB", "docs"},
     {{"LINK.ZIP", "tools.zip"}, {"dirlink", "SUB"}},
     {},
     {"NOSUCH.ZIP", "readme.", "GAMES~1.ZIP", "GAMES~2.ZIP", "GAMES~3.ZIP", "FILE_ID.DI",
      ".HIDDEN"}},
    // Made neither first nor last, so that neither the order of making nor its reverse (the
    // order some file systems list in) puts the first in byte order first.
    {"case twins without the capitals form",
     {"gAMES.ZIP", "GaMeS.zIp", "Games.Zip", "games.zip", "gameS.zip"},
     {},
     {},
     {},
     {"GAMES.ZIP", "GAMES~1.ZIP", "GAMES~2.ZIP", "GAMES~3.ZIP", "GAMES~4.ZIP", "GAMES~5.ZIP"}},
    {"every case form of a name but the capitals, and twin folders",
     {"ab1.Z", "Ab1.z", "aB1.Z", "AB1.z", "ab1.z", "aB1.z", "Ab1.Z"},
     {"Docs", "dOCS"},
     {{"docS", "Docs"}},
     {},
     {"AB1.Z", "AB1~1.Z", "AB1~6.Z", "DOCS", "DOCS~1", "DOCS~2"}},
    // One file under two names: told apart from a folder that ignores case only by the
    // folder's own list.
    {"case twins that are one file",
     {"GAMES.ZIP", "Tools.zip"},
     {},
     {},
     {{"games.zip", "GAMES.ZIP"}, {"TOOLS.ZIP", "Tools.zip"}},
     {"GAMES~1.ZIP", "TOOLS~1.ZIP"}},
};

std::string small_letters(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Every way of searching must give, for every name a folder can be asked for, what the whole
// view gives: the look-up of a DOS name and the first case twin of any name.
class Lookup : public ::testing::TestWithParam<dos::TwinSearch> {};

TEST_P(Lookup, AgreesWithTheWholeView) {
    for (const LookupFolder& f : kLookupFolders) {
        SCOPED_TRACE(f.what);
        TempFolder t;
        for (const auto& name : f.files) t.file(name, name);
        for (const auto& name : f.folders) t.folder(name);
        for (const auto& [name, target] : f.symlinks)
            std::filesystem::create_symlink(target, t.path() / name);
        for (const auto& [name, file] : f.hard_links)
            std::filesystem::create_hard_link(t.path() / file, t.path() / name);

        const dos::DirView view = dos::DirView::read(t.path());
        std::vector<std::string> asked = f.asked;
        for (const auto& e : view.entries())
            for (const std::string& name : {e.host_name, text::ascii_upper(e.host_name),
                                            small_letters(e.host_name), e.short_name})
                asked.push_back(name);
        for (const std::string& name : asked) {
            const dos::DirEntry* want = view.find(name);
            const std::optional<dos::DirEntry> got =
                dos::DirView::lookup(t.path(), name, GetParam());
            ASSERT_EQ(got.has_value(), want != nullptr) << name;
            if (want) {
                EXPECT_EQ(got->host_name, want->host_name) << name;
                EXPECT_EQ(got->short_name, want->short_name) << name;
                EXPECT_EQ(got->is_dir, want->is_dir) << name;
                EXPECT_EQ(got->is_link, want->is_link) << name;
                EXPECT_EQ(got->hidden, want->hidden) << name;
            }

            std::optional<std::string> twin;
            for (const auto& e : view.entries())
                if (text::ascii_upper(e.host_name) == text::ascii_upper(name) &&
                    (!twin || e.host_name < *twin))
                    twin = e.host_name;
            EXPECT_EQ(dos::DirView::first_case_twin(t.path(), name, GetParam()), twin) << name;
        }
    }
}

TEST_P(Lookup, ReportsAMissingFolder) {
    const char* missing = "/nonexistent/folder/for/dos/test";
    EXPECT_THROW(dos::DirView::lookup(missing, "GAMES.ZIP", GetParam()),
                 std::filesystem::filesystem_error);
    EXPECT_THROW(dos::DirView::first_case_twin(missing, "games.zip", GetParam()),
                 std::filesystem::filesystem_error);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, Lookup,
                         ::testing::Values(dos::TwinSearch::automatic, dos::TwinSearch::variants,
                                           dos::TwinSearch::whole_folder),
                         [](const auto& info) {
                             switch (info.param) {
                                 case dos::TwinSearch::automatic:
                                     return "automatic";
                                 case dos::TwinSearch::variants:
                                     return "variants";
                                 default:
                                     return "whole_folder";
                             }
                         });

}  // namespace
