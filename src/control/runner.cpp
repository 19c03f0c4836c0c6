// SPDX-License-Identifier: MIT
// The statement runner, the error trap and the timed wait; run control's state in the run
// (control/control_state.hpp) is made here on first use.
#include "control/runner.hpp"

#include <new>

#include "control/control_state.hpp"
#include "error/error.hpp"
#include "host/command_state.hpp"
#include "machine/machine.hpp"
#include "options/options.hpp"
#include "run/run.hpp"
#include "screen/console.hpp"

namespace kelpot {

ControlState& control_state() {
    Owned<ControlState>& slot = run().control;
    if (!slot) {
        made(slot);
        // A cancellable program is stopped once this run is being cancelled.
        command_state().cancel_asked = cancel_waiting;
    }
    return *slot;
}

namespace {

ErrorState& err() { return control_state().error; }

void short_pause() { timed_wait(2); }

void note_failure(const BasicError& e) {
    err().last_number = e.number;
    err().last_sys_err = e.sys_err;
    err().last_subject = e.subject;
}

void message_and_resume(std::string_view text) {
    put_line(text);
    short_pause();
}

// The error handler: picks the action by the number alone.
void handle_error(int number, std::source_location where) {
    if (!err().armed || err().handling || number <= 0 || number >= 256) fatal_error(number, where);
    err().handling = true;
    err().current = number;
    const ErrorInfo* info = error_info(number);
    try {
        switch (info ? info->handling : Handling::fatal) {
            case Handling::resume:
                message_and_resume(info->resume_message);
                break;
            case Handling::missing_description:
                if (err().missing_description) {
                    err().missing_description();
                    ++err().missing_done;
                }
                break;
            case Handling::fatal: {
                put_text("Error Code :");
                put_line(" " + std::to_string(number) + " ");
                short_pause();
                err().armed = false;
                fatal_error(number, where);
            }
        }
    } catch (const BasicError& second) {
        // An error while handling is not trapped: it ends the program with its own number.
        note_failure(second);
        fatal_error(second.number, where);
    } catch (const std::bad_alloc&) {
        fatal_error(static_cast<int>(Error::out_of_string_space), where);
    }
    // Resume after the failing statement; that statement starts without the boundary check.
    err().current = 0;
    err().handling = false;
    err().skip_next_check = true;
}

}  // namespace

bool statement(const std::function<void()>& body, std::source_location where) {
    if (err().skip_next_check)
        err().skip_next_check = false;
    else
        statement_boundary();
    try {
        body();
        return true;
    } catch (const BasicError& e) {
        note_failure(e);
        handle_error(e.number, where);
    } catch (const std::bad_alloc&) {
        handle_error(static_cast<int>(Error::out_of_string_space), where);
    }
    return false;
}

TestResult test(const std::function<bool()>& body, std::source_location where) {
    bool value = false;
    const bool completed = statement([&] { value = body(); }, where);
    return {completed, value};
}

bool leaves(const TestResult& t, std::source_location where) {
    if (t.completed && !t.value) return false;
    statement([] {}, where);
    return true;
}

void arm_error_trap() { err().armed = true; }
void set_missing_description_action(std::function<void()> action) {
    err().missing_description = std::move(action);
}
bool handling_error() { return err().handling; }
int missing_descriptions() { return err().missing_done; }

std::string_view error_text(int number) {
    const ErrorInfo* info = error_info(number);
    return info ? info->text : "Unprintable error";
}

void timed_wait(int seconds) {
    auto& m = machine();
    if (options().yes) {
        // Nobody is waited for: the screen is shown as it stands and the run goes on.
        m.present(true);
        return;
    }
    const pc::Nanos deadline = m.now() + pc::ticks_to_nanos(pc::wait_ticks(seconds));
    const std::uint64_t mark = m.keyboard.press_count();
    // The wait asks for a key: one from a script ends it at once, and so does the end of
    // input, after which no key can come.
    m.wait(
        deadline, [&] { return m.keyboard.press_count() != mark || interrupt_requested(); }, {},
        true);
}

std::string& current_base_name() { return control_state().base_name; }

void set_cancel_cleanup(std::function<void()> cleanup) {
    control_state().cancel_cleanup = std::move(cleanup);
}

void note_log_line_written() { control_state().end.log_written = true; }

}  // namespace kelpot
