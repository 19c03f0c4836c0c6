// SPDX-License-Identifier: MIT
// The one pass over a folder: every entry, and the folder closed however the pass ends.
#include "posix/folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "posix/fd.hpp"

namespace {

namespace fs = std::filesystem;

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

struct Folder {
    fs::path path;
    Folder() {
        std::string t = (fs::temp_directory_path() / "kelpot-folder-XXXXXX").string();
        path = ::mkdtemp(t.data());
        for (const char* name : {"A.ZIP", "b.txt", ".hidden"}) {
            const posix::UniqueFd f(::open((path / name).c_str(), O_CREAT | O_WRONLY, 0644));
        }
    }
    ~Folder() { fs::remove_all(path); }
    posix::UniqueFd open() const {
        return posix::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
};

TEST(ForEachEntry, GivesEveryEntryWithTheFoldersDescriptor) {
    const Folder f;
    std::set<std::string> seen;
    const int err = posix::for_each_entry(f.open(), [&](int fd, const struct dirent& de) {
        EXPECT_EQ(::faccessat(fd, de.d_name, F_OK, 0), 0) << de.d_name;
        seen.insert(de.d_name);
    });
    EXPECT_EQ(err, 0);
    EXPECT_EQ(seen, (std::set<std::string>{".", "..", ".hidden", "A.ZIP", "b.txt"}));
}

TEST(ForEachEntry, ClosesTheFolderHoweverThePassEnds) {
    const Folder f;
    const std::size_t before = open_descriptors();
    // Stopped by an exception from the caller's step.
    EXPECT_THROW(posix::for_each_entry(
                     f.open(), [](int, const struct dirent&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_EQ(open_descriptors(), before);
    // A descriptor that is no folder: the error, and the descriptor closed all the same.
    posix::UniqueFd not_folder(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(not_folder);
    EXPECT_EQ(posix::for_each_entry(std::move(not_folder), [](int, const struct dirent&) {}),
              ENOTDIR);
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
