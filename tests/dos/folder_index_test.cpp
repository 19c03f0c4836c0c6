// SPDX-License-Identifier: MIT
// The folder index gives what a pass over the folder gives, whatever other processes did to
// the folder since it was made: files made, removed and renamed, case twins coming and going,
// more changes than the kernel queues, the folder itself moved away.
#include "dos/folder_index.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dos/names.hpp"
#include "test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using dostest::TempFolder;

// The answer of a whole pass over the folder, with no index in use.
std::optional<std::string> by_reading(const fs::path& dir, const std::string& name) {
    return dos::DirView::first_case_twin(dir, name, dos::TwinSearch::whole_folder);
}

const std::vector<std::string> kAsked = {
    "GAMES.ZIP", "games.zip", "FILE_ID.DIZ", "A.DIZ", "LONGNAME.TXT", "NEW.DIZ", "X"};

void expect_agrees(dos::FolderIndex& index, const fs::path& dir, const std::string& when) {
    for (const std::string& name : kAsked) {
        const auto truth = by_reading(dir, name);
        bool answered = false;
        EXPECT_EQ(index.first_case_twin(name, &answered), truth) << when << ": " << name;
        EXPECT_TRUE(answered) << when << ": " << name;
        EXPECT_EQ(dos::DirView::first_case_twin(dir, name, dos::Search(&index)), truth)
            << when << ": " << name;
    }
}

TEST(FolderIndex, FollowsWhatOthersDoToTheFolder) {
    TempFolder t;
    const fs::path d = t.path();
    t.file("Games.Zip");
    t.file("a.diz");
    t.file("longname.txt");
    dos::FolderIndex index(d);
    ASSERT_TRUE(index.usable());
    expect_agrees(index, d, "as made");

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"a twin sorting before the one there", [&] { t.file("GAMES.zip"); }},
        {"a twin sorting after", [&] { t.file("games.zip"); }},
        {"the first twin removed", [&] { fs::remove(d / "GAMES.zip"); }},
        {"the capitals made", [&] { t.file("FILE_ID.DIZ"); }},
        {"renamed into place", [&] { fs::rename(d / "FILE_ID.DIZ", d / "NEW.DIZ"); }},
        {"renamed over another", [&] { fs::rename(d / "a.diz", d / "longname.txt"); }},
        {"a folder made", [&] { t.folder("A.DIZ"); }},
        {"moved out of the folder",
         [&] { fs::rename(d / "NEW.DIZ", d.parent_path() / (d.filename().string() + ".out")); }},
        {"everything removed",
         [&] {
             for (const auto& e : fs::directory_iterator(d)) fs::remove_all(e.path());
         }},
    };
    for (const Step& s : steps) {
        s.change();
        expect_agrees(index, d, s.what);
    }
    fs::remove(d.parent_path() / (d.filename().string() + ".out"));
}

// Every short name a pass over the folder gives, and a few no file has, looked up through
// the index in use: the same host name (or none) as the pass finds.
void expect_same_short_names(dos::FolderIndex& index, const fs::path& dir,
                             const std::string& when) {
    const dos::DirView view = dos::DirView::read(dir);
    std::vector<std::string> asked = {"COMMAN~1.ZIP", "COMMAN~2.ZIP", "COMMAN~3.ZIP",
                                      "COMMAN~1.DIZ", "COMMAN~2.DIZ", "GAMES~1.ZIP",
                                      "GAMES.ZIP",    "NOSUCH~1.TXT"};
    for (const dos::DirEntry& e : view.entries())
        if (!e.hidden) asked.push_back(e.short_name);
    std::set<std::pair<std::string, std::string>> with_tilde, truth_with_tilde;
    bool answered = false;
    for (auto& p : index.names_with_tilde(&answered)) with_tilde.insert(p);
    EXPECT_TRUE(answered) << when;
    for (const dos::DirEntry& e : view.entries())
        if (!e.hidden && e.short_name.find('~') != std::string::npos)
            truth_with_tilde.emplace(e.short_name, e.host_name);
    EXPECT_EQ(with_tilde, truth_with_tilde) << when;
    for (const std::string& name : asked) {
        const dos::DirEntry* truth = view.find(name);
        const std::optional<dos::DirEntry> got =
            dos::DirView::lookup(dir, name, dos::Search(&index));
        ASSERT_EQ(got.has_value(), truth != nullptr) << when << ": " << name;
        if (!got) continue;
        EXPECT_EQ(got->host_name, truth->host_name) << when << ": " << name;
        EXPECT_EQ(got->is_dir, truth->is_dir) << when << ": " << name;
    }
}

// Aliases move when long names or case twins come and go, or an own name holding '~' that
// an alias would take is removed; the index follows each of them.
TEST(FolderIndex, GivesTheAliasesAPassGives) {
    TempFolder t;
    const fs::path d = t.path();
    t.file("Commander Keen 4.zip");
    t.file("Commander Keen 6.zip");
    t.file("games.zip");
    t.file(".hidden.zip");
    dos::FolderIndex index(d);
    ASSERT_TRUE(index.usable());
    expect_same_short_names(index, d, "as made");

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"a long name sorting first", [&] { t.file("Commander Keen 1.zip"); }},
        {"an own name where an alias stood", [&] { t.file("COMMAN~2.ZIP"); }},
        {"an own name no alias holds", [&] { t.file("COMMAN~1.DIZ"); }},
        {"a long description", [&] { t.file("Commander Keen 1.diz"); }},
        {"the own name removed", [&] { fs::remove(d / "COMMAN~1.DIZ"); }},
        {"a twin sorting before", [&] { t.file("GAMES.ZIP"); }},
        {"the first twin removed", [&] { fs::remove(d / "GAMES.ZIP"); }},
        {"a long name renamed to an own one",
         [&] { fs::rename(d / "Commander Keen 6.zip", d / "KEEN6.ZIP"); }},
        {"a long folder", [&] { t.folder("Commander Keen 9.zip"); }},
        {"a long name removed", [&] { fs::remove(d / "Commander Keen 1.zip"); }},
        {"a hidden name", [&] { t.file(".commander.zip"); }},
    };
    for (const Step& s : steps) {
        s.change();
        expect_same_short_names(index, d, s.what);
    }
}

// Thousands of names made and removed after the folder was read, the index asked between
// them as kelpot asks it: its answers stay a pass's, while it lays its names out anew.
TEST(FolderIndex, KeepsItsAnswersThroughThousandsOfChanges) {
    TempFolder t;
    const fs::path d = t.path();
    for (int i = 0; i < 50; ++i) t.file("A" + std::to_string(i) + ".ZIP");
    for (int i = 0; i < 50; ++i) t.file("Z" + std::to_string(i) + ".ZIP");
    t.file("file_id.diz");
    dos::FolderIndex index(d);
    ASSERT_TRUE(index.usable());
    for (int i = 0; i < 9000; ++i) {
        t.file("N" + std::to_string(i) + ".DIZ");
        if (i % 3 == 0) fs::remove(d / ("N" + std::to_string(i / 3) + ".DIZ"));
        if (i % 100 == 0) t.file("ZZ" + std::to_string(i) + ".TMP");  // after all the others
        if (i == 5000) fs::remove(d / "file_id.diz");
        if (i == 7000) t.file("File_Id.Diz");
        if (i % 500 == 0) {
            expect_agrees(index, d, "after " + std::to_string(i) + " changes");
            bool answered = false;
            const std::string name = "N" + std::to_string(i / 3) + ".DIZ";
            EXPECT_EQ(index.first_case_twin(name, &answered), by_reading(d, name)) << name;
        }
    }
    // Most of them removed again: the index lays its names out afresh.
    for (int i = 0; i < 9000; ++i) {
        if (i % 10 != 0) fs::remove(d / ("N" + std::to_string(i) + ".DIZ"));
        if (i % 1000 == 999) {
            bool answered = false;
            const std::string kept = "N" + std::to_string(i - 9) + ".DIZ";
            EXPECT_EQ(index.first_case_twin(kept, &answered), by_reading(d, kept)) << kept;
            expect_agrees(index, d, "after " + std::to_string(i) + " removals");
        }
    }
    expect_agrees(index, d, "at the end");
    std::size_t on_disk = 0;
    for (const auto& e : fs::directory_iterator(d)) on_disk += e.path().empty() ? 0 : 1;
    EXPECT_EQ(index.size(), on_disk);
}

// More changes than the kernel keeps queued: the index reads the folder again.
TEST(FolderIndex, ReadsTheFolderAgainWhenChangesWereLost) {
    TempFolder t;
    dos::FolderIndex index(t.path());
    ASSERT_TRUE(index.usable());
    long queued = 16384;
    if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(f, "%ld", &queued) != 1) queued = 16384;
        std::fclose(f);
    }
    if (queued > 100000)
        GTEST_SKIP() << "the kernel queues " << queued << " changes: too many to overflow here";
    for (long i = 0; i <= queued + 10; ++i) t.file("F" + std::to_string(i));
    t.file("games.zip");
    bool answered = false;
    EXPECT_EQ(index.first_case_twin("GAMES.ZIP", &answered),
              std::optional<std::string>("games.zip"));
    EXPECT_TRUE(answered);
    EXPECT_EQ(index.size(), static_cast<std::size_t>(queued + 12));
}

// The folder moved away or removed: the index no longer answers, the look-ups read as usual.
TEST(FolderIndex, AnswersNothingOnceTheFolderIsGone) {
    TempFolder t;
    const fs::path inner = t.path() / "INNER";
    t.folder("INNER");
    t.file("INNER/games.zip");
    dos::FolderIndex index(inner);
    ASSERT_TRUE(index.usable());
    fs::rename(inner, t.path() / "MOVED");
    bool answered = true;
    EXPECT_EQ(index.first_case_twin("GAMES.ZIP", &answered), std::nullopt);
    EXPECT_FALSE(answered);
    EXPECT_FALSE(index.usable());
}

// Passed to look-ups, it answers for its folder; other folders are looked up as before.
TEST(FolderIndex, LookupsUseItForItsFolderOnly) {
    TempFolder t, other;
    t.file("games.zip");
    other.file("tools.zip");
    dos::FolderIndex index(t.path());
    const dos::Search search(&index);
    t.file("file_id.diz");
    const auto e = dos::DirView::lookup(t.path(), "FILE_ID.DIZ", search);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->host_name, "file_id.diz");
    EXPECT_FALSE(e->is_dir);
    EXPECT_EQ(dos::DirView::first_case_twin(other.path(), "TOOLS.ZIP", search),
              std::optional<std::string>("tools.zip"));
    EXPECT_FALSE(dos::DirView::lookup(t.path(), "NEW.DIZ", search));
}

}  // namespace
