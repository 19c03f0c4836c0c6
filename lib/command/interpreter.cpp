// SPDX-License-Identifier: MIT
#include "command/interpreter.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "command/parser.hpp"
#include "dos/names.hpp"
#include "posix/fd.hpp"
#include "posix/file.hpp"
#include "posix/io.hpp"
#include "text/ascii.hpp"

// POSIX's environment: the one global the interpreter reads, and no header must declare it.
extern char** environ;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

namespace command {

// Runs a parsed command line stage by stage: finds its commands, opens its redirections and starts
// built-ins or programs. run_line resolves the command of each stage before the first one starts,
// then runs the stages one after another, joined by in-memory files that are rewound between
// writer and reader. Built-ins write through a buffered Out of their own and put messages on a
// second Out shared by the whole line, so the first is flushed before a message goes out.
// parse_for_run classifies a line with the same built-in table that run_line uses, so both agree
// on what is a built-in.
void Out::put(std::string_view s) {
    if (sink_ != nullptr) {
        sink_->append(s);
        return;
    }
    buf_.append(s);
    if (buf_.size() >= 8192) flush();
}

void Out::flush() {
    if (sink_ != nullptr || buf_.empty()) return;
    if (writer_ != nullptr && *writer_) {
        (*writer_)(buf_);
    } else if (error_ == 0) {
        // After the first failure this branch is skipped, so error_ keeps the first errno and
        // later text is dropped instead of being tried again.
        const posix::Transfer t = posix::write_all(fd_, buf_);
        error_ = t.error;
        // The interpreter's own standard output or error: said once the line has run.
        if (fd_ == STDOUT_FILENO || fd_ == STDERR_FILENO) posix::note_standard_write(t);
    }
    // Cleared after a failure too, or the text of a command that keeps writing to a full disk
    // would pile up in memory.
    buf_.clear();
}

// The table picks the stream and the caller supplies only the rest: invalid_switch with the tail
// "/X" gives "Invalid switch - /X" and CR LF.
void Context::say(Msg id, std::string_view tail) {
    const Message& m = message(id);
    Out& o = m.stream == Stream::out ? out : err;
    if (&o == &err) out.flush();  // keep the order of listing and message on one console
    o.put(m.text);
    o.line(tail);
    o.flush();
}

namespace {

// Names must be in capitals, because find_builtin compares them with the capitalised input. An
// entry without a last member leaves asks null, which shape_of takes as a command that needs no
// console.
constexpr Builtin kBuiltins[] = {
    {"DIR", cmd_dir, "Lists the files of a folder.\r\n\r\nDIR [[drive:][path]pattern]"},
    {"DEL", cmd_del, "Deletes files.\r\n\r\nDEL [drive:][path]pattern", del_asks},
    {"ERASE", cmd_del, "Deletes files.\r\n\r\nERASE [drive:][path]pattern", del_asks},
    {"REN", cmd_ren, "Renames a file.\r\n\r\nREN [drive:][path]oldname newname"},
    {"RENAME", cmd_ren, "Renames a file.\r\n\r\nRENAME [drive:][path]oldname newname"},
    {"TYPE", cmd_type, "Shows a text file.\r\n\r\nTYPE [drive:][path]filename"},
    {"MORE", cmd_more, "Shows its input one screen at a time.\r\n\r\ncommand | MORE",
     [](const std::vector<std::string>&) { return true; }},
};

bool ends_with_ci(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           text::ascii_iequal(s.substr(s.size() - suffix.size()), suffix);
}

// NUL and CON, with or without an extension or a colon, name devices as on DOS.
enum class Device { none, nul, con };
// Only the part before the first dot or colon counts, so "nul.txt" and "CON:" are devices; a name
// with a slash or backslash, such as "X\NUL", is not.
Device device_of(std::string_view name) {
    std::string u = text::ascii_upper(name.substr(0, name.find_first_of(".:")));
    if (name.find_first_of("\\/") != std::string_view::npos) return Device::none;
    if (u == "NUL") return Device::nul;
    if (u == "CON") return Device::con;
    return Device::none;
}

Msg open_error(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
        case ELOOP:
        case EISDIR:
        case ETXTBSY:
            return Msg::access_denied;
        case ENOSPC:
        case EDQUOT:
            return Msg::insufficient_disk;
        case ENOENT:
        case ENOTDIR:
            return Msg::path_not_found;
        default:
            return Msg::file_creation_error;
    }
}

// Opened without following a link and without blocking on a FIFO; only a regular file is kept.
posix::UniqueFd open_output_file(const std::filesystem::path& p, int flags, Msg* fail) {
    posix::RegularFile f = posix::open_regular(p.c_str(), flags | O_NOFOLLOW);
    if (!f) *fail = f.not_regular ? Msg::access_denied : open_error(f.error);
    return std::move(f.fd);
}

// Either fd is open, or fail says why not; fail has no meaning while fd is valid. The default
// covers a device that could not be opened, where no other message is set.
struct Redirect {
    posix::UniqueFd fd;
    Msg fail = Msg::file_creation_error;
};

// NUL and CON: the null device opened with `flags`, or a copy of the console's descriptor.
// False when the name is no device.
bool open_device(std::string_view name, int flags, int console_fd, Redirect& r) {
    switch (device_of(name)) {
        case Device::nul:
            r.fd.reset(::open("/dev/null", flags | O_CLOEXEC));
            return true;
        case Device::con:
            // The copy gets a number of 3 or more, so closing it after the stage touches neither
            // the console's own descriptor nor 0, 1 and 2.
            r.fd.reset(::fcntl(console_fd, F_DUPFD_CLOEXEC, 3));
            return true;
        case Device::none:
            break;
    }
    return false;
}

// The look-up under the DOS name decides between opening an existing file and creating one; for a
// missing file, append makes no difference.
Redirect open_output(std::string_view name, bool append, const std::filesystem::path& cwd,
                     int console_out, dos::Search search) {
    Redirect r;
    if (open_device(name, O_WRONLY, console_out, r)) return r;
    dos::HostPath hp = dos::to_host_path(name, cwd, false, search);
    switch (hp.status) {
        case dos::PathStatus::other_drive:
            r.fail = Msg::invalid_drive;
            return r;
        case dos::PathStatus::path_not_found:
            r.fail = Msg::path_not_found;
            return r;
        case dos::PathStatus::bad_name:
            r.fail = Msg::file_creation_error;
            return r;
        case dos::PathStatus::found:
            // Never written through a link: another user may have planted it.
            if (hp.is_link || hp.is_dir) {
                r.fail = Msg::access_denied;
                return r;
            }
            // Opened without O_TRUNC: the file loses its content only at the ftruncate below, once
            // open_output_file has accepted it as a regular file.
            r.fd = open_output_file(hp.host, O_WRONLY | (append ? O_APPEND : 0), &r.fail);
            // A failed truncation gives up the descriptor, since run_line takes an open fd as
            // success and would write over the start of the old content.
            if (r.fd && !append && ::ftruncate(r.fd.get(), 0) != 0) {
                r.fail = open_error(errno);
                r.fd.reset();
            }
            return r;
        case dos::PathStatus::not_found:
            // O_EXCL makes the open fail if the name has appeared since the look-up, rather than
            // writing into a file that was not checked.
            r.fd = open_output_file(hp.host, O_WRONLY | O_CREAT | O_EXCL, &r.fail);
            if (!r.fd && r.fail == Msg::path_not_found) r.fail = Msg::file_creation_error;
            return r;
    }
    return r;
}

Redirect open_input(std::string_view name, const std::filesystem::path& cwd, int console_in,
                    dos::Search search) {
    Redirect r;
    if (open_device(name, O_RDONLY, console_in, r)) return r;
    dos::HostPath hp = dos::to_host_path(name, cwd, false, search);
    if (hp.status == dos::PathStatus::other_drive) {
        r.fail = Msg::invalid_drive;
    } else if (hp.status == dos::PathStatus::path_not_found) {
        r.fail = Msg::path_not_found;
    } else if (hp.status != dos::PathStatus::found || hp.is_dir) {
        r.fail = Msg::file_not_found;
    } else {
        posix::RegularFile f = posix::open_regular(hp.host.c_str(), O_RDONLY);
        if (f)
            r.fd = std::move(f.fd);
        else
            r.fail = !f.not_regular && f.error != EACCES ? Msg::file_not_found : Msg::access_denied;
    }
    return r;
}

// The output of one pipeline stage, read by the next: an anonymous in-memory file, as DOS
// joins pipeline stages through temporary files.
posix::UniqueFd temp_file() { return posix::UniqueFd(::memfd_create("command-pipe", MFD_CLOEXEC)); }

// The program's arguments as it gets them: its own name first, then the line's words.
std::vector<std::string> program_argv(const std::string& path,
                                      const std::vector<std::string>& words) {
    std::vector<std::string> argv;
    // For "/usr/bin/foo" the program sees "foo"; without a slash rfind gives npos, and adding 1
    // wraps to 0, which keeps the whole path.
    argv.push_back(path.substr(path.rfind('/') + 1));
    argv.insert(argv.end(), words.begin() + 1, words.end());
    return argv;
}

// The pointers lead into the strings of argv, so argv must outlive the result unchanged.
// posix_spawn and execve need the closing null as end mark.
std::vector<char*> c_argv(std::vector<std::string>& argv) {
    std::vector<char*> p;
    for (std::string& a : argv) p.push_back(a.data());
    p.push_back(nullptr);
    return p;
}

// What the interpreter says when a program found on PATH could not be started.
void say_not_started(int err, Out& errs) {
    const Message& m = message(err == ENOMEM ? Msg::insufficient_memory : Msg::bad_command);
    errs.put(m.text);
    errs.line();
    errs.flush();
}

// The child alone changes folder and streams, through the file actions, so this process keeps its
// own. Returns 1 after the message if the start failed, 0 once the child has been waited for,
// whatever its exit status.
int run_program(const std::string& path, const std::vector<std::string>& words,
                const std::filesystem::path& cwd, int in, int out, int err, Out& errs) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // A stream already on its number is left alone. dup2 onto another number gives a copy without
    // close-on-exec, so a redirected file stays open in the program.
    if (in != 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
    if (out != 1) posix_spawn_file_actions_adddup2(&fa, out, 1);
    if (err != 2) posix_spawn_file_actions_adddup2(&fa, err, 2);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<std::string> argv = program_argv(path, words);
    std::vector<char*> args = c_argv(argv);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        say_not_started(rc, errs);
        return 1;
    }
    posix::wait_child(pid);
    return 0;
}

// Becomes the program in this process, with the line's standard streams; returns only when
// it could not, after saying why, as run_program does.
int exec_program(const std::string& path, const std::vector<std::string>& words,
                 const std::filesystem::path& cwd, int in, int out, int err, Out& errs) {
    std::vector<std::string> argv = program_argv(path, words);
    std::vector<char*> args = c_argv(argv);
    // The same steps, in the same order, as the file actions of run_program.
    const bool ready = (in == 0 || ::dup2(in, 0) == 0) && (out == 1 || ::dup2(out, 1) == 1) &&
                       (err == 2 || ::dup2(err, 2) == 2) && ::chdir(cwd.c_str()) == 0;
    // execve returns only on failure, so errno after it gives the reason; when a step of ready
    // failed, the && chain stopped there and errno still belongs to that step.
    const int rc = ready ? (::execve(path.c_str(), args.data(), environ), errno) : errno;
    say_not_started(rc, errs);
    return 1;
}

}  // namespace

const Builtin* find_builtin(std::string_view name) {
    std::string u = text::ascii_upper(name);
    for (const Builtin& b : kBuiltins)
        if (b.name == u) return &b;
    return nullptr;
}

namespace {

// Classifies without running anything or searching PATH: "DIR" is console_free, "DIR >X" is other,
// and an unknown word still counts as lone_program until run_line tries to find it.
LineShape shape_of(const ParseResult& parsed) {
    if (!parsed.ok || parsed.stages.size() != 1) return LineShape::other;
    const Stage& s = parsed.stages.front();
    const Builtin* b = find_builtin(s.words[0]);
    if (b != nullptr) {
        if (s.input || s.output) return LineShape::other;
        const std::vector<std::string> args(s.words.begin() + 1, s.words.end());
        return b->asks == nullptr || !b->asks(args) ? LineShape::console_free : LineShape::other;
    }
    // Redirected to or from the console device, the program's stream would be the
    // caller's descriptor, not the console itself.
    for (const auto& r : {s.input, s.output})
        if (r && device_of(*r) == Device::con) return LineShape::other;
    return LineShape::lone_program;
}

}  // namespace

ParsedLine parse_for_run(std::string_view line) {
    // A line handed over DOS-style may still carry its carriage return.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    ParsedLine parsed{parse_line(line), LineShape::other};
    parsed.shape = shape_of(parsed.parsed);
    return parsed;
}

LineShape line_shape(std::string_view line) { return parse_for_run(line).shape; }

std::optional<std::string> find_program(std::string_view name, const char* path_env) {
    if (name.empty() || name.find_first_of("/\\:*?") != std::string_view::npos) return std::nullopt;
    if (name == "." || name == "..") return std::nullopt;
    std::vector<std::string> candidates;
    auto add = [&candidates](std::string c) {
        for (const auto& have : candidates)
            if (have == c) return;
        candidates.push_back(std::move(c));
    };
    // Repeats are skipped and the order is kept: "Foo" gives Foo, Foo.exe, Foo.com, foo, foo.exe,
    // foo.com, while "foo" gives only the last three.
    for (const std::string& base : {std::string(name), text::ascii_lower(name)}) {
        add(base);
        if (ends_with_ci(base, ".exe") || ends_with_ci(base, ".com")) {
            add(base.substr(0, base.size() - 4));
        } else {
            add(base + ".exe");
            add(base + ".com");
        }
    }
    if (path_env == nullptr) return std::nullopt;
    std::string_view path = path_env;
    while (!path.empty()) {
        size_t colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        path = colon == std::string_view::npos ? std::string_view{} : path.substr(colon + 1);
        // Only absolute entries: an empty or relative entry would mean the current folder,
        // which holds files from outside.
        if (dir.empty() || dir.front() != '/') continue;
        // All spellings are tried in one folder before the next, so an earlier PATH entry wins
        // even over a closer match in a later one.
        for (const std::string& c : candidates) {
            std::string full = std::string(dir);
            if (full.back() != '/') full += '/';
            full += c;
            struct stat st;
            // stat follows links, so a link to a program counts; a folder with a matching name
            // fails S_ISREG even though it may have execute permission.
            if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(full.c_str(), X_OK) == 0)
                return full;
        }
    }
    return std::nullopt;
}

int run_line(std::string_view line, const std::filesystem::path& cwd, int in_fd, int out_fd,
             int err_fd, const Console& console, const LineOptions& options) {
    return run_line(parse_for_run(line), cwd, in_fd, out_fd, err_fd, console, options);
}

int run_line(const ParsedLine& line, const std::filesystem::path& cwd, int in_fd, int out_fd,
             int err_fd, const Console& console, const LineOptions& options) {
    const Out::Writer* console_writer = options.console_writer ? &options.console_writer : nullptr;
    Out errs(err_fd, console_writer);
    // Says the message and gives 1, so that a failing step can return it directly; after a
    // built-in's write error the 1 is dropped and the line goes on.
    auto complain = [&errs](Msg id) {
        errs.put(message(id).text);
        errs.line();
        errs.flush();
        return 1;
    };
    const ParseResult& parsed = line.parsed;
    if (!parsed.ok) return complain(Msg::syntax_error);
    const dos::Search search(options.folder_index);
    if (parsed.stages.empty()) return 0;

    // Every command must be known before anything runs.
    struct Resolved {
        // A null builtin means that program holds the path to start.
        const Builtin* builtin = nullptr;
        std::string program;
    };
    std::vector<Resolved> resolved;
    const char* path_env = options.path_env != nullptr ? options.path_env : ::getenv("PATH");
    for (const Stage& s : parsed.stages) {
        Resolved r;
        r.builtin = find_builtin(s.words[0]);
        if (r.builtin == nullptr) {
            auto p = options.find_program ? options.find_program(s.words[0])
                                          : find_program(s.words[0], path_env);
            // "DIR | NOSUCH" ends here with only the message: no listing is made and no
            // redirection is opened.
            if (!p) return complain(Msg::bad_command);
            r.program = std::move(*p);
        }
        resolved.push_back(std::move(r));
    }

    posix::UniqueFd piped_in;  // output of the previous stage
    for (size_t i = 0; i < parsed.stages.size(); ++i) {
        const Stage& s = parsed.stages[i];
        const bool last = i + 1 == parsed.stages.size();
        posix::UniqueFd in_owned;
        // A "<" redirection below takes precedence over the previous stage's output.
        int in = piped_in ? piped_in.get() : in_fd;
        if (s.input) {
            Redirect r = open_input(*s.input, cwd, in_fd, search);
            // Earlier stages have already run by now, and what they did stays done.
            if (!r.fd) return complain(r.fail);
            in_owned = std::move(r.fd);
            in = in_owned.get();
        }
        posix::UniqueFd out_owned;
        posix::UniqueFd next_in;
        int out = out_fd;
        if (s.output) {
            Redirect r = open_output(*s.output, s.append, cwd, out_fd, search);
            if (!r.fd) return complain(r.fail);
            out_owned = std::move(r.fd);
            out = out_owned.get();
            if (!last) next_in = temp_file();  // the next stage reads nothing
        } else if (!last) {
            // The stage writes this file to its end before the next one starts, so no two stages
            // need to run at once and none can block on a full pipe.
            next_in = temp_file();
            out = next_in.get();
        }
        if (!last && !next_in) return complain(Msg::insufficient_memory);

        if (resolved[i].builtin != nullptr) {
            // The caller's writer is used only while the stage still writes to out_fd; a file, a
            // device or the in-memory file gets its output through its own descriptor.
            Out o(out, out == out_fd ? console_writer : nullptr);
            Context ctx{cwd, o, errs, in, console, search};
            std::vector<std::string> args(s.words.begin() + 1, s.words.end());
            if (args.size() == 1 && args[0] == "/?") {
                o.line(resolved[i].builtin->help);
            } else {
                resolved[i].builtin->handler(ctx, args);
            }
            o.flush();
            // A full disk or quota has its own message; EPIPE stays silent, because it only means
            // that the reader has gone away.
            if (o.error() == ENOSPC || o.error() == EDQUOT) {
                complain(Msg::insufficient_disk);
            } else if (o.error() != 0 && o.error() != EPIPE) {
                complain(Msg::write_fault);
            }
        } else if (options.exec_lone_program && parsed.stages.size() == 1) {
            // Nothing is left to do after it: the program takes this process's place.
            errs.flush();
            return exec_program(resolved[i].program, s.words, cwd, in, out, err_fd, errs);
        } else if (options.run_program) {
            errs.flush();
            const std::vector<std::string> argv = program_argv(resolved[i].program, s.words);
            if (const int rc = options.run_program(resolved[i].program, argv, in, out, err_fd, cwd);
                rc != 0)
                say_not_started(rc, errs);
        } else {
            errs.flush();
            run_program(resolved[i].program, s.words, cwd, in, out, err_fd, errs);
        }
        // Writing left the shared file offset at the end; without the rewind the next stage would
        // read nothing.
        if (next_in) ::lseek(next_in.get(), 0, SEEK_SET);
        piped_in = std::move(next_in);
    }
    return 0;
}

}  // namespace command
