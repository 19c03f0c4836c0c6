// SPDX-License-Identifier: MIT
// Run control's own state in the current run: the error trap, the Esc trap and the
// cancellation, the program's end, and the values the stages hand on through run control.
// Run control's files and the tests read it; the stages use the functions of
// control/runner.hpp.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "posix/fd.hpp"

namespace kelpot {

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
    // acted on (the run ends as cancelled, without the message's wait, with kExitInterrupted).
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
    // Set once this run has written a line to KELPOT.ERR: the run then ends with kExitSomeMissing.
    bool log_written = false;
};

struct ControlState {
    ErrorState error;
    CancelState cancel;
    EndState end;
    // The current base name (current_base_name()).
    std::string base_name;
    // Run first when the run is cancelled: takes away what the interrupted step made.
    std::function<void()> cancel_cleanup;
    // The folder's lock (lock_folder()), held as long as this descriptor is open.
    posix::UniqueFd folder_lock;
};

// The current run's; made with its defaults on first use.
ControlState& control_state();

// Whether a caught Esc (or an interrupt let through) waits to be acted on: what stops a
// cancellable program (an interrupt inside a held stretch does not).
bool cancel_waiting();

}  // namespace kelpot
