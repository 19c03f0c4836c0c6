// SPDX-License-Identifier: MIT
// A program on a pseudo-terminal of its own, its screen read back through libvterm.
//
// The program is started in a new session with the pty's slave as its controlling
// terminal (so /dev/tty is that pty), standard streams on the slave unless redirected.
// Everything it writes to the master is fed to a VTerm of the same size; the VTerm's own
// answers (device attributes, cursor reports) are written back. Nothing here needs the
// test process to have a terminal, and nothing spins: every wait blocks in poll on the
// master and a pidfd of the child.
//
// Rows and columns are 1-based, like the program's own text positions.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::string to_string(Rgb c);

struct Cell {
    char32_t ch = U' ';  // the first code point of the cell; blank for an empty cell
    Rgb fg, bg;          // as shown (reverse video applied), default colours resolved
};

// How a child ended.
struct ExitStatus {
    bool exited = false;  // true: code holds the exit status; false: signal killed it
    int code = 0;
    int signal = 0;
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::string to_string(const ExitStatus& s);
std::ostream& operator<<(std::ostream& os, const ExitStatus& s);
inline ExitStatus exit_code(int code) { return {true, code, 0}; }
inline ExitStatus killed_by(int sig) { return {false, 0, sig}; }

struct Options {
    std::vector<std::string> argv;  // argv[0] is the program's path (no PATH search)
    // Set in the child's environment (on top of this process's, after `unset`).
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;
    std::filesystem::path cwd;  // empty: this process's
    int rows = 25, cols = 80;
    // When set, the stream is that file instead of the slave (stdin opened for reading,
    // the others created or truncated); "/dev/null" works too.
    std::optional<std::filesystem::path> stdin_file, stdout_file, stderr_file;
    // Typed on the terminal before the program starts (it waits in the terminal's input).
    std::string typed_ahead;
};

// The named keys as a terminal in its normal (legacy xterm) mode sends them.
namespace keys {
inline constexpr std::string_view esc = "\x1b";
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view ctrl_c = "\x03";
inline constexpr std::string_view up = "\x1b[A";
inline constexpr std::string_view f1 = "\x1bOP";
}  // namespace keys

class Terminal {
  public:
    // Opens the pty, sets its size, snapshots the slave's termios and starts the program.
    // Throws std::runtime_error when any of that fails (exec failure included).
    explicit Terminal(Options options);
    ~Terminal();  // a child still running is killed (SIGKILL) and reaped
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    pid_t pid() const { return pid_; }
    int rows() const { return rows_; }
    int cols() const { return cols_; }

    // --- the screen as the terminal shows it now (after the last pump)
    std::string row_text(int row) const;                   // the whole row, UTF-8
    std::string text_at(int row, int col, int len) const;  // `len` cells from (row, col)
    Cell cell(int row, int col) const;
    std::pair<int, int> cursor() const;  // (row, col)
    bool cursor_visible() const { return cursor_visible_; }
    // The pen that the next text would be drawn with has the default colours and no
    // attributes (bold, underline, reverse, blink).
    bool pen_is_default() const;
    bool text_on_screen(std::string_view utf8) const;  // anywhere in one row
    std::optional<std::pair<int, int>> find_text(std::string_view utf8) const;
    // Every row, numbered, with the cursor; for failure messages.
    std::string dump() const;

    // --- waiting; each returns false on timeout or when the child ended first, printing
    // the screen to stderr so that the failure explains itself
    bool wait_for(const std::function<bool()>& pred, Clock::duration timeout,
                  std::string_view what = "condition");
    bool wait_for_text(std::string_view utf8, Clock::duration timeout = seconds(20));
    bool wait_for_text_at(int row, int col, std::string_view utf8,
                          Clock::duration timeout = seconds(20));
    // Reads and shows output for this long (keeps the child from blocking on output).
    void pump_for(Clock::duration d);

    // Called as the output is shown, after every few hundred bytes of it: sees screens
    // that are replaced before the next wait looks.
    void watch(std::function<void()> watcher) { watcher_ = std::move(watcher); }

    // --- input
    void send(std::string_view bytes);
    // Esc alone: the program tells it from an escape sequence by a pause of some tens of
    // milliseconds, so nothing else is sent for `pause` afterwards (output is still read).
    void send_esc(Clock::duration pause = milliseconds(150));

    // --- the end
    // Waits for the child to end; nullopt on timeout. Output up to the end is read.
    std::optional<ExitStatus> wait_exit(Clock::duration timeout = seconds(30));
    std::optional<ExitStatus> status() const { return status_; }
    void kill(int sig);

    // The slave's settings before the start, and now (meaningful after the end).
    const termios& termios_before() const { return termios_before_; }
    termios termios_now() const;
    // Empty when c_iflag, c_oflag, c_cflag, c_lflag and c_cc match the start-up ones;
    // otherwise what differs.
    std::string termios_difference() const;

    // Every byte the program wrote to the terminal so far.
    const std::string& output() const { return output_; }

  private:
    void spawn(const Options& o);
    // One poll on the master and the child; false when the deadline passed with nothing.
    bool pump_once(std::optional<Clock::time_point> deadline);
    void feed(const char* data, std::size_t n);
    void reap(bool block);
    void drain();
    void flush_replies();
    friend struct VTermHooks;

    int master_ = -1;
    int slave_ = -1;  // kept open so the slave's settings stay readable after the end
    int pidfd_ = -1;
    pid_t pid_ = -1;
    int rows_, cols_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursor_visible_ = true;
    termios termios_before_{};
    std::optional<ExitStatus> status_;
    std::string output_;
    std::string replies_;  // what the VTerm answers, waiting to be written to the master
    std::function<void()> watcher_;
};

// --- fixtures

// A fresh folder under $TMPDIR (or /tmp), removed with its contents at the end unless
// KELPOT_E2E_KEEP is set (then its path is printed). Its name (a two-letter tag and six
// random characters) is a valid 8.3 name, so its DOS path does not change while other tests
// make and remove folders beside it, as an alias would.
class TempDir {
  public:
    explicit TempDir(std::string_view tag = "KE", bool may_keep = true);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
    bool may_keep_;
};

// The built programs, found through the build tree (KELPOT_BINARY_DIR at compile time,
// overridden by the environment variable of the same name).
std::filesystem::path binary_dir();
std::filesystem::path kelpot_binary();
std::filesystem::path pkunzip_binary();
std::filesystem::path command_binary();
// True when all three exist; otherwise `why` says which is missing.
bool binaries_present(std::string* why = nullptr);

// The options for running kelpot in `dir`: <build>/bin first on PATH, COMSPEC and
// KELPOT_DISPLAY unset, a 24-bit colour xterm.
Options kelpot_options(const std::filesystem::path& dir, std::vector<std::string> args = {});

// --- archives made by real tools

enum class Tool { InfoZip, SevenZip, Python };
const char* tool_name(Tool t);

struct Member {
    std::string name;  // stored name, '/' between folders
    std::string data;
};

// Writes `members` into a staging folder and has the tool pack them into `archive`
// (which must not exist yet), in the given order; with a password, encrypted (Info-ZIP:
// ZipCrypto, 7-Zip: AES-256); with `store`, uncompressed. Throws std::runtime_error on
// failure.
void make_archive(const std::filesystem::path& archive, const std::vector<Member>& members,
                  Tool tool = Tool::Python, const std::string& password = "", bool store = false);

// --- files
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view data);
// Host name -> contents of every regular file directly in `dir`.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& dir);
// Runs a shell command line; its exit status (-1 when it could not run).
int run_shell(const std::string& command_line);
// What a shell command line printed on standard output.
std::string shell_output(const std::string& command_line);
// What a run of kelpot without a display left: its exit status, its standard output and error.
struct Outcome {
    int status = -1;
    std::string out, err;
};
// kelpot without a display in `dir`, COMSPEC unset, its standard input the output of the shell
// command `input`, killed after `timeout_s` seconds; `env` (NAME=VALUE ...) stands before the
// program and `args` after it on the shell line, as they are. Its standard output and error
// are kept beside the folder, never in it.
Outcome run_headless(const std::filesystem::path& dir, const std::string& input,
                     const std::string& env, const std::string& args, int timeout_s);
// s in single quotes for a shell command line, its own single quotes escaped.
std::string shell_quote(std::string_view s);
// For messages: bytes with control and non-ASCII characters escaped.
std::string escaped(std::string_view bytes);

}  // namespace e2e
