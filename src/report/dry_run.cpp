// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/runner.hpp"
#include "dos/names.hpp"
#include "formats/formats.hpp"
#include "host/command.hpp"
#include "options/options.hpp"
#include "posix/fd.hpp"
#include "posix/io.hpp"
#include "report/report.hpp"
#include "text/ascii.hpp"
#include "text/cp437.hpp"

// POSIX's environment, which no header must declare.
extern char** environ;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

namespace kelpot {

namespace {

// The later of a file's modification and change times.
struct timespec age_of(const struct stat& st) {
    // Whole seconds decide first; the nanoseconds count only when the seconds are equal.
    const auto later = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    // The change time moves on when a file is written or given another date, so a description
    // unpacked with an old modification time still counts as recent.
    return later(st.st_ctim, st.st_mtim) ? st.st_ctim : st.st_mtim;
}

// Equal times count as not older, down to the nanosecond.
bool not_older(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

struct Extraction {
    // Stays -1 when the extractor could not be started or did not exit by itself, which keeps it
    // apart from any real exit status.
    int status = -1;
    std::string description;  // what the extractor wrote to standard output
    std::string message;      // what it said on standard error
};

// Runs the extractor to standard output (pkunzip -c, the other formats' bundled extractors'
// c): the member comes on a pipe, nothing is written to disk.
Extraction extract_to_pipe(const std::string& extractor, const std::string& command,
                           const std::string& archive, const std::string& member) {
    Extraction r;
    // Close-on-exec keeps the pipe ends out of the extractor, except for the two copies that dup2
    // makes as its standard output and error.
    posix::Pipe out = posix::make_pipe(O_CLOEXEC);
    if (!out.read) return r;
    posix::Pipe err = posix::make_pipe(O_CLOEXEC);
    if (!err.read) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // An extractor that asks a question finds the end of input instead of taking the keys meant
    // for kelpot.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out.write.get(), 1);
    posix_spawn_file_actions_adddup2(&fa, err.write.get(), 2);
    // The argument array wants writable characters, so the strings are copied into locals that
    // live past the spawn.
    std::string a0 = extractor, a1 = command, a2 = archive, a3 = member;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, extractor.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write ends have to be closed before reading: while one is open, the pipe never
    // reports its end and the loop below would wait for ever.
    out.write.reset();
    err.write.reset();
    if (spawned == 0) {
        // Both pipes are watched together. Reading one to its end first could lock up, with the
        // extractor blocked on the other one once it is full.
        std::array<pollfd, 2> fds{pollfd{out.read.get(), POLLIN, 0},
                                  pollfd{err.read.get(), POLLIN, 0}};
        std::string* into[2] = {&r.description, &r.message};
        int open = 2;
        while (open > 0) {
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                // A pipe that has ended has fd -1, which poll ignores. Any event leads to a read,
                // including a hang-up without data, which then reads as the end.
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buf[4096];
                const ssize_t n = posix::read_some(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    into[i]->append(buf, static_cast<std::size_t>(n));
                } else {
                    // End of file and a read error are treated alike. Only the poll entry is
                    // cleared; the descriptor still belongs to the Pipe, which closes it.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        // Waited for only after the pipes are drained, since an extractor with output left to
        // write might not have ended yet.
        const int ws = posix::wait_child(pid);
        r.status = ws >= 0 && WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    }
    return r;
}

// Description bytes (code page 437) as the screen shows them: every byte a character, so no
// byte of an archive reaches the terminal as a control code.
std::string shown(const std::string& bytes) {
    std::string out = "    ";
    for (char c : bytes) {
        // Only the line feed starts a new indented line, so "A\r\nB\r\n" becomes two lines, and
        // the indent left after the last one is trimmed off below.
        if (c == '\r') continue;
        if (c == '\n') {
            out += "\n    ";
            continue;
        }
        out += text::cp437_utf8(static_cast<std::uint8_t>(c));
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out + "\n";
}

void say(const std::string& text) { posix::note_standard_write(posix::write_all(1, text)); }

}  // namespace

// Whatever cannot be looked up or examined gives false, so a doubtful archive is extracted again
// and not skipped.
bool description_up_to_date(const std::string& base, const std::string& ext) {
    const auto archive = dos::DirView::lookup(".", base + "." + ext);
    const auto description = dos::DirView::lookup(".", base + ".DIZ");
    if (!archive || !description || description->is_dir) return false;
    struct stat a {
    }, d{};
    // The archive may be a symbolic link, and then its target's date counts. The description is
    // examined with lstat and has to be a regular file itself.
    if (::stat(archive->host_name.c_str(), &a) != 0) return false;
    if (::lstat(description->host_name.c_str(), &d) != 0 || !S_ISREG(d.st_mode)) return false;
    // Only the archive's modification time is used, so renaming it or changing its permissions
    // does not make its description look outdated.
    return not_older(age_of(d), a.st_mtim);
}

// Takes the lines of the archives about to be done out of KELPOT.ERR and keeps the others. If the
// name list cannot be read, nothing counts as listed and the log stays as it is.
void keep_log_lines_of_unlisted(const std::string& name_list) {
    std::set<std::string> listed;
    {
        std::ifstream in(name_list, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // With every format the name list holds the archives' whole names.
            listed.insert(text::ascii_upper(options().all_formats ? line : line + ".ZIP"));
        }
    }
    struct stat st {};
    if (::lstat("KELPOT.ERR", &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::ifstream in("KELPOT.ERR", std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string log = whole.str();
    std::string kept;
    for (std::size_t at = 0; at < log.size();) {
        std::size_t end = log.find('\n', at);
        // Each piece includes its line end, so kept lines are copied byte for byte; a last line
        // without one runs to the end of the log.
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string line = log.substr(at, end - at);
        // The archive's name is what stands before the first blank: "GAME.ZIP -Contains ..." gives
        // "GAME.ZIP". Both sides are in capitals, so case does not matter.
        const std::string name = text::ascii_upper(line.substr(0, line.find(' ')));
        if (!listed.contains(name)) kept += line;
        at = end;
    }
    if (kept == log) return;
    if (kept.empty()) {
        ::unlink("KELPOT.ERR");
        return;
    }
    // In the same folder as the log, so that the rename replaces it in one step and a reader sees
    // either the old log or the new one.
    const std::string temp = ".KELPOT.ERR.new";
    posix::UniqueFd fd(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    // O_EXCL refuses a name that is already taken; the log is then left unchanged.
    if (!fd) return;
    const bool written = posix::write_all(fd.get(), kept).ok();
    fd.reset();
    // After a failed write or rename the old log is still in place, and only the temporary file is
    // removed.
    if (!written || ::rename(temp.c_str(), "KELPOT.ERR") != 0) ::unlink(temp.c_str());
}

int dry_run_here() {
    const std::string extractor = extractor_path();
    if (extractor.empty()) {
        posix::note_standard_write(
            posix::write_all(2, "kelpot: PKUNZIP was found neither on PATH nor beside kelpot\n"));
        return kExitFatal;
    }
    int archives = 0, descriptions = 0, placeholders = 0;
    // Has to outlive `listed`, which holds pointers to its entries.
    const dos::DirView view = dos::DirView::read(".");
    // The archives of the run's formats (ZIP alone without --all-formats), and of two with one
    // base name the one whose NAME.DIZ it is.
    std::vector<const dos::DirEntry*> listed;
    std::map<std::string, std::string> owners;
    for (const dos::DirEntry& e : view.entries()) {
        if (e.hidden || e.is_dir) continue;
        const std::size_t dot = e.short_name.rfind('.');
        if (dot == std::string::npos || !listed_extension(e.short_name.substr(dot + 1))) continue;
        listed.push_back(&e);
        // FOO.ZIP and FOO.ARJ would share FOO.DIZ. The owners are settled in this first pass
        // because the second loop needs the final choice before it starts an extractor.
        if (options().all_formats) note_description_owner(owners, e.short_name);
    }
    for (const dos::DirEntry* entry : listed) {
        const dos::DirEntry& e = *entry;
        const std::size_t dot = e.short_name.rfind('.');
        const std::string base = e.short_name.substr(0, dot);
        const std::string ext = e.short_name.substr(dot + 1);
        // Passed over before it is counted, so the summary does not include it.
        if (options().update && description_up_to_date(base, ext)) continue;
        ++archives;
        if (const auto owner = owners.find(base);
            owner != owners.end() && owner->second != e.short_name) {
            const std::string reason = base + ".DIZ is the description of " + owner->second;
            say(escape_field(run_folder() + "/" + e.host_name) + ": not extracted, " + reason +
                "\n");
            report_line(e.host_name, e.short_name, "", "would be skipped", reason, "");
            continue;
        }
        // A ZIP goes to the PKUNZIP the run would start; the other formats to the bundled
        // extractors alone, whose c command writes nothing (another program's c may well).
        const std::string program = bundled_extractor(ext);
        const std::string tool =
            program.empty() ? extractor : extractors_directory() + "/" + program;
        const std::string command = program.empty() ? "-c" : "c";
        // An archive whose name begins with '-' is named by its path, as the run names it.
        const std::string argument = base.front() == '-' ? "./" + e.short_name : e.short_name;
        Extraction x = extract_to_pipe(tool, command, argument, "FILE_ID.DIZ");
        std::string from;
        // An empty description counts as none, even with status 0. If the fallback gives nothing
        // either, x keeps the first attempt's status and message, and the reason is drawn from
        // those.
        if (options().fallback && !(x.status == 0 && !x.description.empty())) {
            Extraction fallback = extract_to_pipe(tool, command, argument, *options().fallback);
            if (fallback.status == 0 && !fallback.description.empty()) {
                x = std::move(fallback);
                from = *options().fallback;
            }
        }
        const auto old = dos::DirView::lookup(".", base + ".DIZ");
        const bool replaced = old && !old->is_dir;
        // An existing description is reported under the name it has on the host, which may differ
        // in case from the DOS name.
        const std::string diz = replaced ? old->host_name : base + ".DIZ";
        // An archive whose name begins with '-' is named by its path, as the run names it.
        std::string result, reason, bytes;
        std::string line = escape_field(run_folder() + "/" + e.host_name) + ": " +
                           escape_field(diz) + (replaced ? " replaced" : " new") + ", ";
        // Tested before the extraction's result, because a folder of that name blocks a
        // description and a placeholder alike. It is counted among the placeholders and so affects
        // the exit status.
        if (old && old->is_dir) {
            ++placeholders;
            result = "failed";
            reason = "rename failed: a folder named " + old->host_name + " is in the way";
            line =
                escape_field(run_folder() + "/" + e.host_name) + ": " + escape_field(reason) + "\n";
        } else if (x.status == 0 && !x.description.empty()) {
            ++descriptions;
            result = "description";
            if (!from.empty()) reason = "description from " + from;
            bytes = std::to_string(x.description.size());
            line += bytes + " bytes" + (from.empty() ? "" : " from " + from) + ":\n" +
                    shown(x.description);
        } else {
            ++placeholders;
            result = "placeholder";
            reason = extraction_reason(x.status, x.message, e.host_name, ext);
            // The size the placeholder line would have: the fixed text is 27 bytes with its line
            // end, so base "GAME" gives 31.
            bytes = std::to_string(base.size() + std::strlen(" -Contains NO FILE_ID.DIZ\r\n"));
            line += "placeholder (" + reason + ")\n";
        }
        say(line);
        report_line(e.host_name, e.short_name, diz, "would be " + result, reason, bytes);
    }
    if (options().extended && !options().quiet)
        posix::note_standard_write(posix::write_all(
            2, "kelpot: " + run_folder() + ": " + std::to_string(archives) +
                   " archives, would store " + std::to_string(descriptions) + " descriptions, " +
                   std::to_string(placeholders) + " placeholders (dry run, nothing changed)\n"));
    // Archives skipped because another one owns the description do not change the status, and a
    // folder without archives ends as kExitAllFound.
    return placeholders > 0 ? kExitSomeMissing : kExitAllFound;
}

}  // namespace kelpot
