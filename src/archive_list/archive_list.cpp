// SPDX-License-Identifier: MIT
// The archive list stage: the directory listing, the name list (with --update only archives
// whose description is missing or older), and the confirmation. It notes what it built in the
// run's name list state (report/report.hpp) and returns the answer; main() goes on from there.
#include "archive_list/archive_list.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string_view>

#include "archive_list/panels.hpp"
#include "control/runner.hpp"
#include "error/error.hpp"
#include "formats/formats.hpp"
#include "host/channels.hpp"
#include "host/command.hpp"
#include "machine/machine.hpp"
#include "options/options.hpp"
#include "posix/fd.hpp"
#include "posix/io.hpp"
#include "report/report.hpp"
#include "screen/console.hpp"
#include "text/ascii.hpp"

namespace kelpot {

std::string listing_extension(const std::string& line) {
    std::string ext = line.size() > 9 ? line.substr(9, 3) : "";
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return text::ascii_upper(ext);
}

std::string base_name_of(const std::string& line) {
    std::string name = line.substr(0, 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::size_t first = 0;
    while (first < name.size() && name[first] == ' ') ++first;
    return name.substr(first);
}

namespace {

// Whether DIR left a whole listing: every listing it writes ends in its summary line, so a
// TARNEL.SEQ without one (or none at all) is a listing that could not be made.
bool listing_complete() {
    const posix::UniqueFd file(::open("TARNEL.SEQ", O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) return false;
    const int fd = file.get();
    constexpr std::string_view kSummary = "file(s)";
    std::array<char, 65536> buf{};
    std::string tail;  // the end of the last block, for a summary split between two
    bool found = false;
    for (;;) {
        const ssize_t n = posix::read_some(fd, buf.data(), buf.size());
        if (n <= 0) break;
        tail.append(buf.data(), static_cast<std::size_t>(n));
        if (tail.find(kSummary) != std::string::npos) {
            found = true;
            break;
        }
        tail.erase(0, tail.size() - (kSummary.size() - 1));
    }
    return found;
}

// A run that cannot list its folder ends as a fatal error with the reason: it would
// otherwise find no archive and report every one done.
void require_listing() {
    if (listing_complete()) return;
    add_end_notice("kelpot: the folder could not be listed: DIR left no complete TARNEL.SEQ");
    std::array<char, PATH_MAX> cwd{};
    struct statvfs vfs {};
    Error why = Error::path_file_access;
    if (::getcwd(cwd.data(), cwd.size()) == nullptr)
        why = Error::path_not_found;  // no path reaches the folder (one too long, say)
    else if (::statvfs(".", &vfs) == 0 && vfs.f_bavail == 0)
        why = Error::disk_full;
    fatal_error(static_cast<int>(why), std::source_location::current());
}

}  // namespace

void capture_directory() {
    statement([] { move_cursor(5, 5); });
    statement([] { put_line("Vostrum"); });
    statement([] { move_cursor(6, 5); });
    statement([] { put_line("Loading directory.. One moment please"); });
    statement([] { run_command("del TARNEL.SEQ"); });
    statement([] { run_command("del TARNEL2.SEQ"); });
    // Every format's archives are picked out of the whole listing.
    statement([] { run_command(all_formats() ? "dir *.*>tarnel.seq" : "dir *.zip>tarnel.seq"); });
    statement([] { require_listing(); });
}

void build_name_list() {
    name_list_state().built = true;
    statement([] { close_all_files(); });
    statement([] { open_file("tarnel.seq", 1, FileMode::Input); });
    statement([] { open_file("tarnel2.seq", 2, FileMode::Append); });

    int heading = 0;
    statement([&] { heading = 0; });
    for (;;) {
        const TestResult end = test([] { return at_end(1); });
        if (leaves(end)) break;
        statement([] { (void)read_line(1); });
        statement([&] { ++heading; });
        const TestResult done = test([&] { return heading > 4; });
        if (leaves(done)) break;
    }

    statement([] { set_colours(14, 3); });
    std::string line;
    std::string name;
    for (;;) {
        const TestResult end = test([] { return at_end(1); });
        if (leaves(end)) break;
        statement([&] { line = read_line(1); });
        const TestResult summary = test([&] { return line.find("file(s)") != std::string::npos; });
        if (leaves(summary)) break;
        // With every format, the listing holds every file: a line of anything but an archive
        // of a listed format (a folder, a description, the listing itself) is passed over.
        std::string ext = "ZIP";
        if (all_formats()) {
            ext = listing_extension(line);
            if (!listed_extension(ext) || line.find("<DIR>") != std::string::npos) {
                const TestResult more = test([] { return at_end(1); });
                if (leaves(more)) break;
                continue;
            }
        }
        statement([] { move_cursor(5, 40); });
        statement([] { put_line(std::string(12, ' ')); });
        statement([] { move_cursor(6, 32); });
        statement([&] { put_line(line.substr(0, 8) + "." + ext); });
        statement([&] { name = base_name_of(line); });
        // Which archive owns NAME.DIZ is told from the whole listing, so that an archive
        // --update leaves out still keeps its description from one of its base name.
        if (all_formats())
            statement([&] {
                note_description_owner(name_list_state().description_owners, name + "." + ext);
            });
        // --update: an archive whose description is not older than it is left as it is.
        if (options().update && description_up_to_date(name, ext)) {
            const TestResult more = test([] { return at_end(1); });
            if (leaves(more)) break;
            continue;
        }
        if (statement([&] { write_line(2, all_formats() ? name + "." + ext : name); }))
            ++name_list_state().names;
        machine().present();  // lazily: thousands of names must not each wait for a frame
        const TestResult more = test([] { return at_end(1); });
        if (leaves(more)) break;
    }
}

bool confirm_name_list() {
    statement([] { set_colours(8, 3); });
    statement([] { move_cursor(3, 5); });
    statement([] { put_line("Verify this list is Correct? <Y/N> "); });
    statement([] { set_colours(12, 3); });
    statement([] { move_cursor(23, 16); });
    statement([] { put_line("> KELPOT V1.1 <"); });
    statement([] { set_colours(15, 3); });
    statement([] { move_cursor(3, 35); });
    statement([] { put_line("Y"); });
    int row = 5, col = 7;
    statement([&] {
        row = 5;
        col = 7;
    });
    statement([] { close_all_files(); });
    statement([] { open_file("TARNEL2.SEQ", 1, FileMode::Input); });
    statement([] { set_colours(8, 3); });
    std::string& name = current_base_name();
    for (;;) {
        const TestResult end = test([] { return at_end(1); });
        if (leaves(end)) break;
        statement([&] { name = read_line(1); });
        statement([&] { move_cursor(row, col); });
        // With every format the name list holds the whole names.
        statement([&] { put_line(all_formats() ? name : name + ".ZIP"); });
        statement([&] {
            ++row;
            if (row > 20) {
                col += 15;
                row = 5;
            }
        });
        const TestResult full = test([&] { return col > 70; });
        if (leaves(full)) break;
    }
    std::string answer;
    wait_for_key(answer);
    bool proceed = true;
    statement([&] {
        answer = text::ascii_upper(answer);
        proceed = answer == "N" ? false : true;
    });
    return proceed;
}

void wait_for_key(std::string& answer) {
    auto& m = machine();
    // What is asked is on the screen before a key typed ahead answers it.
    m.present(true);
    if (options().yes) {
        statement([&] { answer = "Y"; });
        return;
    }
    for (;;) {
        statement([&] { answer = poll_key(); });
        statement([&] {
            if (answer == "\x03") answer.clear();
        });
        bool again = false;
        statement([&] { again = answer.empty(); });
        if (!again) return;
        // Nothing typed: block on the keyboard a few milliseconds instead of spinning; a key
        // or a caught Esc ends the wait at once.
        m.wait(m.now() + std::chrono::milliseconds(20),
               [&] { return !m.keyboard.empty() || cancel_requested(); });
    }
}

bool archive_list_stage() {
    capture_directory();
    draw_loading_panel();
    build_name_list();
    animate_growing_box();
    draw_dialog_frame();
    return confirm_name_list();
}

}  // namespace kelpot
