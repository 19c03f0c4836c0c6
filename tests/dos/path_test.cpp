// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "dos/names.hpp"
#include "test_folder.hpp"

namespace {

using dostest::TempFolder;

// top/
//   Long Folder Name/inner file.txt
//   sub/FILE.TXT, sub/lower.txt
//   plain.txt
class DosPath : public ::testing::Test {
  protected:
    void SetUp() override {
        t.folder("Long Folder Name");
        t.file("Long Folder Name/inner file.txt");
        t.folder("sub");
        t.file("sub/FILE.TXT");
        t.file("sub/lower.txt");
        t.file("plain.txt");
    }
    TempFolder t;
};

TEST_F(DosPath, ResolvesThroughShortNames) {
    const auto top = t.path();
    const auto cwd = top / "sub";
    const std::string top_dos = dos::to_dos_path(top);
    const std::string sub_dos = top_dos + "\\SUB";
    EXPECT_EQ(dos::to_dos_path(cwd), sub_dos);
    EXPECT_EQ(dos::to_dos_path(top / "Long Folder Name"), top_dos + "\\LONGFO~1");
    EXPECT_EQ(dos::to_dos_path("/"), "C:\\");

    using S = dos::PathStatus;
    struct {
        std::string dos_path;
        S status;
        std::filesystem::path host;  // empty: not checked
        std::string dos;             // empty: not checked
    } cases[] = {
        {"FILE.TXT", S::found, cwd / "FILE.TXT", sub_dos + "\\FILE.TXT"},
        {"file.txt", S::found, cwd / "FILE.TXT", sub_dos + "\\FILE.TXT"},
        {"LOWER.TXT", S::found, cwd / "lower.txt", sub_dos + "\\LOWER.TXT"},
        {".\\LOWER.TXT", S::found, cwd / "lower.txt", ""},
        {"..\\PLAIN.TXT", S::found, top / "plain.txt", top_dos + "\\PLAIN.TXT"},
        {"..\\LONGFO~1\\INNERF~1.TXT", S::found, top / "Long Folder Name" / "inner file.txt",
         top_dos + "\\LONGFO~1\\INNERF~1.TXT"},
        {"../longfo~1/innerf~1.txt", S::found, top / "Long Folder Name" / "inner file.txt", ""},
        {sub_dos + "\\FILE.TXT", S::found, cwd / "FILE.TXT", sub_dos + "\\FILE.TXT"},
        {sub_dos.substr(2) + "\\FILE.TXT", S::found, cwd / "FILE.TXT", ""},  // "\TMP\..."
        {"c:file.txt", S::found, cwd / "FILE.TXT", ""},
        {"C:\\", S::found, "/", "C:\\"},
        {"C:\\..\\..", S::found, "/", "C:\\"},
        {"..", S::found, top, top_dos},
        {"NEW.TXT", S::not_found, cwd / "NEW.TXT", sub_dos + "\\NEW.TXT"},
        {"new.txt", S::not_found, cwd / "NEW.TXT", sub_dos + "\\NEW.TXT"},
        {"NODIR\\X.TXT", S::path_not_found, "", ""},
        {"FILE.TXT\\X.TXT", S::path_not_found, "", ""},  // a file is no folder
        {"..\\NODIR\\X", S::path_not_found, "", ""},
        {"D:\\X.TXT", S::other_drive, "", ""},
        {"a:x", S::other_drive, "", ""},
        {"", S::bad_name, "", ""},
        {"C:", S::bad_name, "", ""},
        {"*.TXT", S::bad_name, "", ""},
        {"FILE?.TXT", S::bad_name, "", ""},
        {"TOOLONGNAME.TXT", S::bad_name, "", ""},
        {"A.B.C", S::bad_name, "", ""},
        {"1:X", S::bad_name, "", ""},
    };
    for (const auto& c : cases) {
        dos::HostPath r = dos::to_host_path(c.dos_path, cwd, true);
        EXPECT_EQ(r.status, c.status) << c.dos_path;
        if (!c.host.empty()) {
            EXPECT_EQ(r.host, c.host) << c.dos_path;
        }
        if (!c.dos.empty()) {
            EXPECT_EQ(r.dos, c.dos) << c.dos_path;
        }
    }
    EXPECT_TRUE(dos::to_host_path("..\\SUB", cwd).is_dir);
    EXPECT_FALSE(dos::to_host_path("FILE.TXT", cwd).is_dir);
}

TEST_F(DosPath, ReportsLinks) {
    std::filesystem::create_symlink("FILE.TXT", t.path() / "sub" / "LINK.TXT");
    dos::HostPath r = dos::to_host_path("LINK.TXT", t.path() / "sub");
    EXPECT_EQ(r.status, dos::PathStatus::found);
    EXPECT_TRUE(r.is_link);
}

}  // namespace
