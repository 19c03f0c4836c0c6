// SPDX-License-Identifier: MIT
// The command interpreter: runs one line -- a pipeline of built-in commands and programs from
// PATH -- in a folder seen through the DOS 8.3 view.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "command/messages.hpp"
#include "command/parser.hpp"
#include "dos/names.hpp"

namespace command {

// Buffered output to a file descriptor (or, in tests, to a string), with line ends as DOS
// writes them. A write failure is remembered and reported once by the caller.
class Out {
  public:
    using Writer = std::function<void(std::string_view)>;
    explicit Out(int fd) : fd_(fd) {}
    explicit Out(std::string* sink) : sink_(sink) {}
    // To `writer` instead of `fd` when it is given: each buffer-full as it is flushed.
    Out(int fd, const Writer* writer) : fd_(fd), writer_(writer) {}
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;
    ~Out() { flush(); }

    void put(std::string_view s);
    void put(char c) { put(std::string_view(&c, 1)); }
    void line(std::string_view s = {}) {
        put(s);
        put("\r\n");
    }
    void flush();
    int error() const { return error_; }  // errno of the first failed write, or 0

  private:
    int fd_ = -1;
    std::string* sink_ = nullptr;
    const Writer* writer_ = nullptr;
    std::string buf_;
    int error_ = 0;
};

// The console the questions of DEL and MORE are answered on.
struct Console {
    // Whether there is a console to read keys from.
    std::function<bool()> available;
    // Reads one key. discard_waiting: throw away keys typed before the question was asked.
    // Returns nothing when there is no console (or it went away).
    std::function<std::optional<char>(bool discard_waiting)> read_key;
};

// The controlling terminal (/dev/tty; else standard error when that is a terminal open for
// reading): one key read in raw mode, the settings restored afterwards -- also when a signal
// ends the process while it waits.
Console terminal_console();

struct Context {
    std::filesystem::path cwd;  // the host folder commands work in
    Out& out;                   // standard output of the command
    Out& err;                   // the console for messages
    int in_fd = 0;              // standard input of the command
    const Console& console;
    dos::Search search = {};  // how the command's look-ups search (the caller's folder index)

    void say(Msg id, std::string_view tail = {});  // a message and a line end
};

// The built-in commands.
using Handler = int (*)(Context&, const std::vector<std::string>& args);
// Whether the command, given these arguments, may read the console (a question, a page).
using Asks = bool (*)(const std::vector<std::string>& args);
struct Builtin {
    std::string_view name;
    Handler handler;
    std::string_view help;
    Asks asks = nullptr;  // nullptr: never reads the console
};
const Builtin* find_builtin(std::string_view name);  // case-insensitive

int cmd_dir(Context&, const std::vector<std::string>&);
int cmd_del(Context&, const std::vector<std::string>&);
int cmd_ren(Context&, const std::vector<std::string>&);
int cmd_type(Context&, const std::vector<std::string>&);
int cmd_more(Context&, const std::vector<std::string>&);

// DEL asks before it deletes every file of a folder ("*.*", "X\").
bool del_asks(const std::vector<std::string>& args);

// MORE's paging on an input already read: a CR LF first, then after every 24 rows (LF counts
// a row, lines wrap at 80 columns, TAB goes to the next multiple of 8, BS steps back, 1Ah
// ends the input) the prompt on err, a wait for a key, and CR LF CR LF on err. Without a
// console the text is only copied: no prompts, no waiting.
void more_pages(std::string_view input, Out& out, Out& err, const Console& console);

// Where a program named on the line is found: absolute PATH entries only (never the current
// folder or a relative entry), the name as given and lower-cased, bare and with ".exe" and
// ".com". A name with a path, a drive or a wildcard is never looked up.
std::optional<std::string> find_program(std::string_view name, const char* path_env);

// How a caller that keeps the console itself (kelpot) can run a line through run_line in its
// own process with the interpreter's outcome.
enum class LineShape {
    other,         // only the interpreter can: a pipeline, MORE, a question, the CON device
    console_free,  // one built-in that reads nothing and writes only to out_fd and err_fd,
                   // in the order the interpreter writes them to its console
    lone_program,  // one program with redirections to or from files (NUL included): started
                   // through LineOptions::run_program, which puts it on the console
};
// A line parsed once (without the line end it may carry): what run_line runs, and its shape
// for a caller that looks before it runs it.
struct ParsedLine {
    ParseResult parsed;
    LineShape shape = LineShape::other;
};
ParsedLine parse_for_run(std::string_view line);
LineShape line_shape(std::string_view line);  // parse_for_run(line).shape

struct LineOptions {
    // A line that is a single program (redirections allowed, no pipe) makes this process
    // that program, once its redirections are in place, instead of starting it as a child
    // and waiting: one process less, and the line's exit status is the program's. run_line
    // then returns only when the program could not be started (the message is said). Only
    // for a caller that has nothing left to do after the line: the interpreter's main.
    bool exec_lone_program = false;
    // Where programs are looked for (a PATH value); null: this process's PATH.
    const char* path_env = nullptr;
    // Finds a program named on the line, for a caller that keeps what it found (null:
    // find_program with path_env, every time).
    std::function<std::optional<std::string>(std::string_view name)> find_program;
    // Starts a program and waits for it, instead of the interpreter's own posix_spawn: argv
    // begins with the program's name, in, out and err are its standard streams (the
    // console's descriptors given to run_line where not redirected), cwd its folder.
    // Returns 0, or the errno why it could not start (the interpreter then says so).
    std::function<int(const std::string& path, const std::vector<std::string>& argv, int in,
                      int out, int err, const std::filesystem::path& cwd)>
        run_program;
    // What the line's built-ins and messages write to out_fd and err_fd (the console's
    // descriptors, not a redirection) goes to this instead, in the order written, a block of
    // at most some tens of kilobytes at a time as it is written: a caller that shows the
    // console itself shows output of any size with bounded memory. Programs still get the
    // descriptors.
    Out::Writer console_writer;
    // The caller's index of its folder (null: none), which the line's look-ups in that folder
    // (names, redirections) answer from: a caller that runs lines in its own process while it
    // keeps the index. The interpreter started as a program has none.
    dos::FolderIndex* folder_index = nullptr;
};

// Runs one line. Returns 0 when the line ran, 1 when it could not (syntax error, unknown
// command, a redirection that failed).
int run_line(std::string_view line, const std::filesystem::path& cwd, int in_fd, int out_fd,
             int err_fd, const Console& console, const LineOptions& options = {});
// The same for a line parse_for_run has parsed.
int run_line(const ParsedLine& line, const std::filesystem::path& cwd, int in_fd, int out_fd,
             int err_fd, const Console& console, const LineOptions& options = {});

}  // namespace command
