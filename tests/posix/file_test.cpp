// SPDX-License-Identifier: MIT
// Regular files opened without waiting on what else may stand under their names, and renames
// that never replace.
#include "posix/file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class Folder : public ::testing::Test {
  protected:
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "posix-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir_ = tmpl;
    }
    ~Folder() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

struct Opening {
    const char* what;
    const char* name;  // in a folder holding FILE (5 bytes), FIFO, DIR, LINK -> FILE, DANGLING
    int flags;
    bool opens;
    bool not_regular;
    int error;
};

void PrintTo(const Opening& c, std::ostream* os) { *os << c.what; }

class OpenRegular : public Folder, public ::testing::WithParamInterface<Opening> {};

// None of these waits: a FIFO without a writer would block a plain open for ever.
TEST_P(OpenRegular, KeepsOnlyRegularFiles) {
    const Opening& c = GetParam();
    write("FILE", "hello");
    ASSERT_EQ(::mkfifo(at("FIFO").c_str(), 0600), 0);
    fs::create_directory(dir_ / "DIR");
    fs::create_symlink("FILE", dir_ / "LINK");
    fs::create_symlink("ABSENT", dir_ / "DANGLING");
    const posix::RegularFile f = posix::open_regular(at(c.name).c_str(), c.flags);
    EXPECT_EQ(static_cast<bool>(f), c.opens);
    EXPECT_EQ(f.not_regular, c.not_regular);
    EXPECT_EQ(f.error, c.error) << std::strerror(f.error);
    if (!c.opens) return;
    EXPECT_EQ(f.st.st_size, 5);
    // Non-blocking only when asked for.
    EXPECT_EQ((::fcntl(f.fd.get(), F_GETFL) & O_NONBLOCK) != 0, (c.flags & O_NONBLOCK) != 0);
    EXPECT_NE(::fcntl(f.fd.get(), F_GETFD) & FD_CLOEXEC, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, OpenRegular,
    ::testing::Values(Opening{"file", "FILE", O_RDONLY, true, false, 0},
                      Opening{"file_staying_nonblocking", "FILE", O_RDONLY | O_NONBLOCK, true,
                              false, 0},
                      Opening{"link_followed", "LINK", O_RDONLY, true, false, 0},
                      Opening{"link_refused", "LINK", O_RDONLY | O_NOFOLLOW, false, false, ELOOP},
                      Opening{"fifo", "FIFO", O_RDONLY, false, true, 0},
                      Opening{"folder", "DIR", O_RDONLY, false, true, 0},
                      Opening{"missing", "ABSENT", O_RDONLY, false, false, ENOENT},
                      Opening{"dangling_link_not_made", "DANGLING", O_WRONLY | O_CREAT | O_NOFOLLOW,
                              false, false, ELOOP}),
    [](const ::testing::TestParamInfo<Opening>& info) { return std::string(info.param.what); });

TEST_F(Folder, OpenRegularMakesAFileWithItsMode) {
    const posix::RegularFile f =
        posix::open_regular(at("NEW").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_TRUE(f) << std::strerror(f.error);
    EXPECT_EQ(f.st.st_mode & 0777 & ~0640, 0u);
    EXPECT_EQ(posix::open_regular(at("NEW").c_str(), O_WRONLY | O_CREAT | O_EXCL).error, EEXIST);
    EXPECT_TRUE(posix::open_regular("/dev/null", O_RDONLY).not_regular);
}

using Rename = int (*)(const char*, const char*);

class RenameNoReplace : public Folder, public ::testing::WithParamInterface<Rename> {};

// Both ways: renameat2, and link with unlink where a file system lacks it.
TEST_P(RenameNoReplace, MovesToAFreeNameAndNeverReplaces) {
    const Rename rename = GetParam();
    write("A", "a");
    write("B", "b");
    EXPECT_EQ(rename(at("A").c_str(), at("B").c_str()), EEXIST);
    EXPECT_EQ(read("A"), "a");
    EXPECT_EQ(read("B"), "b");
    EXPECT_EQ(rename(at("A").c_str(), at("C").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir_ / "A"));
    EXPECT_EQ(read("C"), "a");
    EXPECT_EQ(rename(at("A").c_str(), at("D").c_str()), ENOENT);
    // A symbolic link in the way is a name taken, never followed.
    fs::create_symlink("ABSENT", dir_ / "LINK");
    EXPECT_EQ(rename(at("C").c_str(), at("LINK").c_str()), EEXIST);
    EXPECT_FALSE(fs::exists(dir_ / "ABSENT"));
    EXPECT_EQ(read("C"), "a");
}

INSTANTIATE_TEST_SUITE_P(Ways, RenameNoReplace,
                         ::testing::Values(&posix::rename_noreplace,
                                           &posix::rename_noreplace_by_link));

}  // namespace

namespace {

// The whole new content or the old one, and nothing left beside it either way.
TEST_F(Folder, ReplaceFileAllAtOnce) {
    write("gen.cpp", "old");
    EXPECT_EQ(posix::replace_file(at("gen.cpp"), "new content"), 0);
    EXPECT_EQ(read("gen.cpp"), "new content");
    EXPECT_EQ(posix::replace_file(at("made.cpp"), ""), 0);
    EXPECT_TRUE(fs::exists(at("made.cpp")));

    // The target is a folder: the rename fails, the folder stays, the temporary file goes.
    fs::create_directory(at("taken"));
    EXPECT_EQ(posix::replace_file(at("taken"), "x"), EISDIR);
    EXPECT_TRUE(fs::is_directory(at("taken")));
    EXPECT_EQ(posix::replace_file(at("no/such/folder.cpp"), "x"), ENOENT);
    std::size_t names = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++names;
    EXPECT_EQ(names, 3u);  // gen.cpp, made.cpp, taken: no ".tmp" left
}

}  // namespace
