// SPDX-License-Identifier: MIT
// A disk that fills up while the placeholder or the log is written: the fatal report, exit
// status 1, and nothing that was there before is lost. The disk is a small tmpfs in a mount
// namespace of this test process (so it goes away with the process whatever happens).
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "e2e_common.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPage = 4096;

// Two groups of four upper-case hexadecimal digits joined by a colon.
bool is_location(std::string_view s) {
    if (s.size() != 9 || s[4] != ':') return false;
    for (std::size_t i = 0; i < 9; ++i)
        if (i != 4 && !((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'A' && s[i] <= 'F'))) return false;
    return true;
}

std::size_t pages(std::size_t bytes) { return (bytes + kPage - 1) / kPage; }

struct Mount {
    fs::path at;
    ~Mount() {
        if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
    }
};

// The placeholder's line is buffered on its channel until the extraction loop closes it,
// after the missing-description action; the log is opened, written and closed inside the
// action. So with no page left the log is the first write to fail, inside the action, which
// is not trapped; with one page left the log fits and the placeholder fails at its close,
// which is trapped: "Error Code : 61", a pause, then the fatal report.
struct DiskFullCase {
    const char* name;
    std::size_t spare_pages;  // left once the work files are written
    bool trapped;             // "Error Code : 61" comes before the report
    bool stdout_to_file;
};

void PrintTo(const DiskFullCase& c, std::ostream* os) { *os << c.name; }

const DiskFullCase kCases[] = {
    {"log_inside_the_action", 0, false, false},
    {"placeholder_at_its_close", 1, true, false},
    {"log_inside_the_action_report_to_a_file", 0, false, true},
    {"placeholder_at_its_close_report_to_a_file", 1, true, true},
};

class DiskFull : public testing::TestWithParam<DiskFullCase> {};

TEST_P(DiskFull, FatalReportAndNothingLost) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const DiskFullCase& c = GetParam();
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "cannot make a mount namespace (" << std::strerror(errno)
                     << "): no small disk to fill";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "cannot make mounts private (" << std::strerror(errno) << ")";

    // What stands on the disk before the run.
    TempDir made, outside;
    make_archive(made / "B.ZIP", {{"README.TXT", "no description in here\r\n"}}, Tool::InfoZip);
    write_file(made / "NOTES.TXT", "keep me\r\n");
    const auto before = folder_contents(made.path());
    std::size_t used = 0;
    for (const auto& [name, data] : before) used += pages(data.size());

    // Room for those, the two work files and the spare pages.
    TempDir dir;
    Mount mount;
    const std::string size = "size=" + std::to_string((used + 2 + c.spare_pages) * kPage);
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, size.c_str()) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno) << ")";
    mount.at = dir.path();
    for (const auto& [name, data] : before) write_file(dir / name, data);

    Options o = kelpot_options(dir.path());
    if (c.stdout_to_file) o.stdout_file = outside / "stdout";
    Terminal t(o);
    ASSERT_TRUE(wait_for_question(t));
    t.send("y");

    const std::string report_start = "\r\nDisk full in line 0 of module KELPOT1  at address ";
    std::optional<ExitStatus> end;
    if (c.stdout_to_file) {
        end = t.wait_exit(seconds(60));
        const std::string out = read_file(outside / "stdout");
        EXPECT_TRUE(out.size() == report_start.size() + 11 && out.rfind(report_start, 0) == 0 &&
                    is_location(out.substr(report_start.size(), 9)) && out.ends_with("\r\n"))
            << escaped(out);
        EXPECT_FALSE(t.text_on_screen("Hit any key to return to system")) << t.dump();
    } else {
        ASSERT_TRUE(t.wait_for_text("Hit any key to return to system", seconds(60)));
        const auto at = t.find_text("Disk full in line 0 of module KELPOT1  at address ");
        ASSERT_TRUE(at) << t.dump();
        EXPECT_EQ(at->second, 1);
        EXPECT_TRUE(is_location(t.text_at(at->first, 51, 9))) << t.dump();
        end = press_keys_until_end(t);
    }
    EXPECT_EQ(end, exit_code(2));
    EXPECT_EQ(t.text_on_screen("Error Code : 61 "), c.trapped) << t.dump();
    EXPECT_EQ(t.termios_difference(), "");
    EXPECT_TRUE(t.cursor_visible());

    const auto after = folder_contents(dir.path());
    for (const auto& [name, data] : before) {
        ASSERT_TRUE(after.count(name)) << name << " is gone";
        EXPECT_EQ(after.at(name), data) << name << " was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(WhileWriting, DiskFull, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The folder's files on a tmpfs of their size and `spare` pages more, in a mount namespace of
// this test process. Empty when it could not be made (then `why` says why).
std::string mount_with(const TempDir& dir, Mount& mount,
                       const std::map<std::string, std::string>& files, std::size_t spare) {
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("cannot make a mount namespace (") + std::strerror(errno) + ")";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make mounts private (") + std::strerror(errno) + ")";
    std::size_t used = 0;
    for (const auto& [name, data] : files) used += pages(data.size());
    const std::string size = "size=" + std::to_string((used + spare) * kPage);
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, size.c_str()) != 0)
        return std::string("cannot mount a tmpfs (") + std::strerror(errno) + ")";
    mount.at = dir.path();
    for (const auto& [name, data] : files) write_file(dir / name, data);
    return {};
}

// The disk fills during the loop: the extraction that finds no room ends the run as a full
// disk, and every old description stays as it was (none is deleted before its new one
// stands).
TEST(DiskFullMidRun, OldDescriptionsStayAndTheRunIsFatal) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir made;
    for (const char* name : {"A", "B", "C"}) {
        make_archive(made / (std::string(name) + ".ZIP"),
                     {{"FILE_ID.DIZ", std::string(name) + std::string(3 * kPage, 'd') + "\r\n"}},
                     Tool::InfoZip);
        write_file(made / (std::string(name) + ".DIZ"),
                   std::string(name) + "'s description of an earlier run\r\n");
    }
    const auto before = folder_contents(made.path());
    TempDir dir;
    Mount mount;
    // Room for the work files and one page more: less than a description takes.
    if (const std::string why = mount_with(dir, mount, before, 3); !why.empty())
        GTEST_SKIP() << why;

    Terminal t(kelpot_options(dir.path()));
    ASSERT_TRUE(wait_for_question(t));
    t.send("y");
    ASSERT_TRUE(t.wait_for_text("Disk full in line 0 of module KELPOT1", seconds(60)));
    EXPECT_EQ(press_keys_until_end(t), exit_code(2));
    const auto after = folder_contents(dir.path());
    for (const auto& [name, data] : before)
        EXPECT_EQ(escaped(after.at(name)), escaped(data)) << name;
    EXPECT_FALSE(after.count("FILE_ID.DIZ"));
    EXPECT_FALSE(after.count("KELPOT.ERR")) << "no archive was taken for one without a description";
}

// A disk already full when the run starts: DIR can write no listing, and the run ends as a
// fatal error with the reason instead of finding no archive.
TEST(DiskFullMidRun, AListingThatCannotBeWrittenIsFatal) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir made, outside;
    make_archive(made / "A.ZIP", {{"FILE_ID.DIZ", "A's\r\n"}}, Tool::InfoZip);
    write_file(made / "A.DIZ", "A's of an earlier run\r\n");
    const auto before = folder_contents(made.path());
    TempDir dir;
    Mount mount;
    if (const std::string why = mount_with(dir, mount, before, 0); !why.empty())
        GTEST_SKIP() << why;

    Options o = kelpot_options(dir.path());
    o.stderr_file = outside / "stderr";
    Terminal t(o);
    ASSERT_TRUE(t.wait_for_text("Disk full in line 0 of module KELPOT1", seconds(60)));
    EXPECT_EQ(press_keys_until_end(t), exit_code(2));
    EXPECT_NE(read_file(outside / "stderr").find("kelpot: the folder could not be listed"),
              std::string::npos)
        << read_file(outside / "stderr");
    const auto after = folder_contents(dir.path());
    for (const auto& [name, data] : before) EXPECT_EQ(after.at(name), data) << name;
}

}  // namespace
}  // namespace e2e
