// SPDX-License-Identifier: MIT
// The run: everything one run of the program keeps between its statements, in one object.
// main() builds one and hands it the machine; each test builds a fresh one. While a Run
// lives it is the current run, which the console, graphics, channel, command and run-control
// functions act on, so that the stages still read as a script of plain calls. A Run built
// while another lives stands in for it until it is destroyed.
//
// The state of each layer is plain data here; the functions that give it meaning live
// with their layer. Types the layers keep to themselves (an open channel, the child's
// pseudo-terminal, the machine) are held by pointer.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelpot {

class Machine;
struct Channel;
class Pty;

// ---- Console and graphics ------------------------------------------------------------------

enum class ScreenMode { Text, Graphics };

struct ConsoleState {
    ScreenMode mode = ScreenMode::Text;
    int row = 1;
    int col = 1;  // 81: the pending wrap after a character in column 80
    int fg = 7;
    int bg = 0;
    std::uint8_t attr = 7;
    bool used = false;  // set once the program has written to the screen
    ScreenMode start_mode = ScreenMode::Text;
};

// The corner values shared by the panels, the animation and the dialog frame.
struct BoxCorners {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct AnimationSteps {
    float dx = 0, dy = 0;
};

// ---- Host ----------------------------------------------------------------------------------

// The system calls under the numbered channels, as one table of function pointers. The
// channels call the file system only through this table, so a test can make any one call
// fail with any errno (or write short) by putting its own function in a slot. A call costs
// one indirect jump; the channels make one per 512-byte buffer, never one per byte.
struct FileSys {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buf, std::size_t count);
    ssize_t (*write)(int fd, const void* buf, std::size_t count);
    int (*ftruncate)(int fd, off_t length);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstat)(int fd, struct stat* st);
    int (*close)(int fd);
};

// The real system calls (the channels' default table).
const FileSys& real_file_sys();

inline constexpr int kChannelSlots = 256;  // channels 1..255; slot 0 unused

// Owned pointers to types their layer keeps to itself: the layer that makes one also
// passes the function that destroys it.
template <typename T>
struct Disposer {
    void (*destroy)(T*) = nullptr;
    void operator()(T* p) const { destroy(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Disposer<T>>;

// What running commands works out once a run instead of once a command: kelpot's folder, the
// children's PATH and environment and where the programs named on lines are (both made again
// when PATH changes), and which programs found are the bundled extractor.
struct CommandCache {
    std::string cwd;  // empty until the first command
    bool path_known = false;
    std::optional<std::string> path_env;  // PATH when the rest below was worked out
    std::string children_path;
    std::unordered_map<std::string, std::optional<std::string>> programs;  // by name as written
    bool env_made = false;
    bool env_keys_stream = false;
    std::vector<std::string> env_entries;
    std::vector<char*> envp;                                  // env_entries' strings, then a null
    std::unordered_map<std::string, bool> bundled_extractor;  // by a found program's path
    std::string bundled_extractor_path;                       // empty: the pkunzip beside kelpot
};

// How the last program a command line started ended: its exit status (-1: none has run since
// the record was cleared, or it did not exit normally) and the start of what it printed on
// the console (the extractor's one-line reason).
struct ProgramResult {
    int exit_status = -1;
    std::string output;
};

// ---- Run control ---------------------------------------------------------------------------

struct ErrorState {
    bool armed = false;
    bool handling = false;
    int current = 0;
    bool skip_next_check = false;
    int missing_done = 0;
    std::function<void()> missing_description;  // the action for a missing file
    // The last error raised, as the system saw it: its errno (0: none) and what it was about
    // (empty: unknown), for the fatal report's line on standard error.
    int last_number = 0;
    int last_sys_err = 0;
    std::string last_subject;
};

enum class EventState { Off, On, Stopped };

struct KeyTrap {
    bool defined = false;
    bool enabled = false;
    bool hit = false;
    EventState state = EventState::Off;
    bool occurred = false;
    std::function<void()> handler;
};

struct CancelState {
    KeyTrap trap;
    std::atomic<bool> check_request{false};
    std::deque<KeyTrap*> pending;
    bool cancelled = false;       // the cancellation handler has run
    bool input_end_told = false;  // the end of input has been noted for standard error
    // Ctrl+C: asked for (acted on at a statement boundary outside a held stretch), and
    // acted on (the run ends as cancelled, without the message's wait, with status 130).
    bool interrupt_requested = false;
    bool interrupted = false;
    int interrupt_holds = 0;  // stretches that must not be left half-done
};

struct EndState {
    // Whether standard input and output are the console; unset: asked of the system.
    std::optional<bool> input_is_console;
    std::optional<bool> output_is_console;
    std::vector<std::string> notices;  // for standard error once the terminal is given back
    bool prompted = false;  // the key prompt is shown once, even if its end ends in an error
};

// ---- The run -------------------------------------------------------------------------------

struct Run {
    Run();
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // The emulated PC the run draws on and takes keys from (not owned).
    Machine* machine = nullptr;
    ConsoleState console;
    BoxCorners corners;
    AnimationSteps steps;

    FileSys file_sys = real_file_sys();
    std::array<Owned<Channel>, kChannelSlots> channels;
    // The pseudo-terminal children run on, opened at the first command and kept for the run,
    // and the in-memory file that collects what a built-in run inside kelpot writes.
    Owned<Pty> pty;
    int console_file = -1;
    // The bundled interpreter's path (empty until first asked) and whether it can be started.
    std::string bundled_interpreter;
    std::optional<bool> bundled_interpreter_present;
    CommandCache commands;
    // Set while a command's output has text on the cursor's row that no line feed or wrap
    // has ended yet: its last line is still open.
    bool output_line_open = false;
    // For the program the next commands start (set by a stage around one command): the
    // largest file it may write (0: no limit), and whether a cancellation stops it (a program
    // that reads no keys: the Esc trap keeps the keyboard while it runs).
    std::uint64_t program_file_limit = 0;
    bool program_cancellable = false;
    // How the last program started on the console ended (its wait status), and whether it
    // was stopped because the run was being cancelled. Unset before the first program.
    std::optional<int> program_status;
    bool program_stopped = false;
    ProgramResult last_program;
    bool capturing_program_output = false;
    // Whether the list stage built the name list, and the names it put in it.
    bool list_built = false;
    int names_listed = 0;
    // With every format: of each base name in the listing, the archive (its name list line)
    // whose description NAME.DIZ is, including archives --update leaves out of the list.
    std::map<std::string, std::string> description_owners;
    // What the running command prints is not shown (run_command_unseen).
    bool output_unseen = false;

    ErrorState error;
    CancelState cancel;
    EndState end;
    // The current base name: the confirmation and the extraction stages read the name list
    // into it, and the missing-description action names its placeholder and log line
    // after it (empty before the first name is read).
    std::string base_name;
    // The current archive's extension in capitals: ZIP, or with --all-formats that of the
    // name list's line; the placeholder's log line names it.
    std::string archive_ext = "ZIP";
    void (*extraction_stage)() = nullptr;  // run by the confirmation when the user goes on
    // Set when the extraction pass's archive has its line in KELPOT.ERR (by the pass or by
    // the missing-description action), so that a pass logs it once.
    bool pass_logged = false;
    // Set once this run has written a line to KELPOT.ERR: the run then ends with status 1.
    bool log_written = false;
    // Run first when the run is cancelled: takes away what the interrupted step made.
    std::function<void()> cancel_cleanup;

  private:
    Run* previous_;
};

namespace detail {
// The one slot every layer reaches the run through (run() below).
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables,readability-identifier-naming)
inline Run* current_run = nullptr;
[[noreturn]] void no_run();
}  // namespace detail

// The current run; throws std::logic_error when none has been built.
inline Run& run() {
    if (detail::current_run == nullptr) [[unlikely]]
        detail::no_run();
    return *detail::current_run;
}
inline bool run_built() { return detail::current_run != nullptr; }

}  // namespace kelpot
