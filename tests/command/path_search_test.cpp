// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../dos/test_folder.hpp"
#include "command/interpreter.hpp"

namespace {

using dostest::TempFolder;

void executable(const TempFolder& t, const std::string& rel) {
    t.file(rel, "#!/bin/sh\n");
    ::chmod((t.path() / rel).c_str(), 0755);
}

TEST(PathSearch, FindsProgramsOnAbsolutePathEntriesOnly) {
    TempFolder t;
    t.folder("a");
    t.folder("b");
    executable(t, "a/pkunzip");
    executable(t, "b/tool.exe");
    executable(t, "b/other.com");
    executable(t, "b/Mixed");
    t.file("b/notexec");  // not executable
    t.folder("b/adir");
    const std::string a = (t.path() / "a").string();
    const std::string b = (t.path() / "b").string();
    const std::string both = a + ":" + b;
    struct {
        const char* name;
        std::string path_env;
        std::string found;  // "" for not found
    } cases[] = {
        {"PKUNZIP", both, a + "/pkunzip"},
        {"pkunzip", both, a + "/pkunzip"},
        {"PkUnZip", both, a + "/pkunzip"},
        {"PKUNZIP.EXE", both, a + "/pkunzip"},
        {"TOOL", both, b + "/tool.exe"},
        {"tool.exe", both, b + "/tool.exe"},
        {"OTHER", both, b + "/other.com"},
        {"Mixed", both, b + "/Mixed"},
        {"MIXED", both, ""},  // only as given and lower-cased
        {"notexec", both, ""},
        {"adir", both, ""},
        {"nosuch", both, ""},
        {"pkunzip", b, ""},
        {"pkunzip", b + "/:" + a + "/", a + "/pkunzip"},
        // The current folder is never searched: not as ".", a relative entry or an empty one.
        {"a/pkunzip", both, ""},
        {"..", both, ""},
        {"C:PKUNZIP", both, ""},
        {"PK*", both, ""},
        {"", both, ""},
    };
    for (const auto& c : cases) {
        auto got = command::find_program(c.name, c.path_env.c_str());
        EXPECT_EQ(got.value_or(""), c.found) << c.name << " on " << c.path_env;
    }
    EXPECT_FALSE(command::find_program("pkunzip", nullptr));

    // Relative and empty entries are skipped even when the process stands in the folder.
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(t.path() / "a");
    for (const char* p : {".", "", ":", "./", "../a", "::."})
        EXPECT_FALSE(command::find_program("pkunzip", p)) << "PATH=" << p;
    std::filesystem::current_path(old);
}

}  // namespace
