// SPDX-License-Identifier: MIT
// The script's run control: every step is one statement run through statement(), which
// acts on a caught Esc at the statement boundary, runs the body, and hands a raised error to
// the one error trap. A failing statement is abandoned, never retried; the script resumes
// with the statement after it.
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace kelpot {

// Runs one statement. Returns true when it completed, false when it raised an error that
// the trap handled (the script then goes on with the next statement).
bool statement(const std::function<void()>& body,
               std::source_location where = std::source_location::current());

// A statement that computes a test. Returns {completed, value}: completed is false when
// the test raised an error that the trap handled, and value is then false. A loop that a
// test guards is left through leaves(): `if (leaves(t)) break;` leaves the loop when the
// test held or failed, and goes on only when it completed and was false. Other callers
// read both fields themselves.
struct TestResult {
    bool completed;
    bool value;
};
TestResult test(const std::function<bool()>& body,
                std::source_location where = std::source_location::current());

// The leaving of a loop after its test, a statement of its own: true (the loop is to be
// left) when the test held or failed. After a failed test the script resumes here, with
// no boundary check; the statement after the loop has one.
bool leaves(const TestResult& t, std::source_location where = std::source_location::current());

// ---- Error trap -------------------------------------------------------------------------

void arm_error_trap();
// The action for Error::file_not_found, set by the extraction stage (the missing-description
// action).
void set_missing_description_action(std::function<void()> action);
// The standard text of an error number ("Disk full"), "Unprintable error" when it has none.
std::string_view error_text(int number);
// Whether the error handler is running (an Esc then waits until it resumes).
bool handling_error();
// How many times the missing-description action has completed this run (each one put a
// line in KELPOT.ERR).
int missing_descriptions();

// ---- Timed wait -------------------------------------------------------------------------

// Waits n seconds (18 * n + round(n / 5) ticks) or until any key is pressed after it began;
// removes nothing from the keyboard buffer.
void timed_wait(int seconds);

// ---- Program end ------------------------------------------------------------------------

// Exit statuses, for scripts.
inline constexpr int kExitAllFound = 0;       // every listed archive gave its description
                                              // (also after N, and for the help)
inline constexpr int kExitSomeMissing = 1;    // completed; KELPOT.ERR lists archives without one
inline constexpr int kExitFatal = 2;          // a fatal error, or no extractor to be found
inline constexpr int kExitCancelled = 3;      // Esc, or the end of input where a key was needed
inline constexpr int kExitInterrupted = 130;  // Ctrl+C (or the interrupt signal)

// Thrown by program_end() and caught by main(), which restores the terminal and returns
// the status. Every way out goes through it.
struct ProgramEnd {
    int status;
};
// The status follows from how the run went: cancelled, archives without a description
// met, or neither.
[[noreturn]] void program_end();
// The fatal error report for `number`, then the fatal end (kExitFatal).
[[noreturn]] void fatal_error(int number, std::source_location where);
// Ends the run before anything was changed because no extractor can be found, saying so
// on standard error at the end (kExitFatal).
[[noreturn]] void end_without_extractor();

// Lines for standard error once the terminal has been given back (main() prints them).
void add_end_notice(std::string line);
const std::vector<std::string>& end_notices();

// ---- Cancellation -----------------------------------------------------------------------

// Installs the keyboard hook (start-up step 1); define/enable the Esc trap and its handler.
void install_keyboard_hook();
void remove_keyboard_hook();
void define_cancel_key();
void register_cancel_handler(std::function<void()> handler);
void enable_cancel_key();
// The statement-boundary check; calls the cancellation handler when an Esc was caught.
void statement_boundary();
// True when a caught Esc waits to be acted on (lets a polling loop stop waiting at once).
bool cancel_requested();
// The program needs a key that can no longer come (its input ended): the run is cancelled
// as by Esc, at the next statement boundary, and standard error is told why at the end.
void cancel_at_end_of_input();

// Ctrl+C or the interrupt signal: the run is cancelled as by Esc at the next statement
// boundary that is not inside a held stretch, without the message's wait, and ends with
// kExitInterrupted.
void request_interrupt();
bool interrupt_requested();
// While one lives, an interrupt waits: the stretch it guards (one archive from its extraction
// to its rename) is never left half-done.
class HoldInterrupt {
  public:
    HoldInterrupt();
    ~HoldInterrupt();
    HoldInterrupt(const HoldInterrupt&) = delete;
    HoldInterrupt& operator=(const HoldInterrupt&) = delete;
};

// The cancellation handler and the closing stage; neither returns. The cancellation
// handler makes the run end with kExitCancelled.
[[noreturn]] void cancellation_handler();
[[noreturn]] void closing_stage();

// Whether standard input and output are the console (not redirected). The fatal report
// goes onto the display when standard output is the console, and the key prompt is shown
// only when both are. Without a display, standard output is the console's output (the
// transcript), the report goes to standard error as well, and the prompt is shown when
// standard input is a terminal. Tests set them; by default they are asked of the system.
void set_standard_streams(std::optional<bool> input_is_console,
                          std::optional<bool> output_is_console);

// The current base name: the confirmation and the extraction stages read the name list
// into it, and the missing-description action names its placeholder and log line after it
// (empty before the first name is read).
std::string& current_base_name();

// What the cancellation handler runs first: takes away what the interrupted step made (a
// stage sets it around that step; nullptr: nothing).
void set_cancel_cleanup(std::function<void()> cleanup);

// This run has written a line to KELPOT.ERR: it then ends with kExitSomeMissing.
void note_log_line_written();

}  // namespace kelpot
