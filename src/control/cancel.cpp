// SPDX-License-Identifier: MIT
// The Esc trap: a keyboard hook that catches Esc with no Shift, Ctrl or Alt held and Num
// Lock and Caps Lock off, and the statement-boundary check that turns a caught press into a
// call of the cancellation handler.
#include <atomic>
#include <deque>

#include "control/control_state.hpp"
#include "control/runner.hpp"
#include "machine/machine.hpp"
#include "pc/keyboard.hpp"

namespace kelpot {

namespace {

CancelState& cs() { return control_state().cancel; }

std::uint8_t shift_state(const pc::KeyPress& kp) {
    std::uint8_t s =
        kp.flags & static_cast<std::uint8_t>(~(pc::kbflag::kScrollLock | pc::kbflag::kInsert));
    if (s & (pc::kbflag::kLeftShift | pc::kbflag::kRightShift))
        s |= pc::kbflag::kLeftShift | pc::kbflag::kRightShift;
    if (kp.prefixed) s |= 0x80;
    return s;
}

bool keyboard_hook(const pc::KeyPress& kp) {
    if (kp.modifier_only) return false;
    if (kp.key.scan != pc::code_of(pc::ScanCode::Esc) || shift_state(kp) != 0) return false;
    if (!cs().trap.defined || !cs().trap.enabled) return false;
    cs().trap.hit = true;
    cs().check_request.store(true);
    return true;  // swallowed: it never reaches the keyboard buffer
}

}  // namespace

void install_keyboard_hook() { machine().keyboard.set_hook(keyboard_hook); }
void remove_keyboard_hook() { machine().keyboard.clear_hook(); }

void define_cancel_key() { cs().trap.defined = true; }
void register_cancel_handler(std::function<void()> handler) {
    cs().trap.handler = std::move(handler);
}
void enable_cancel_key() {
    cs().trap.enabled = true;
    cs().trap.state = EventState::On;
}

bool cancel_waiting() { return cs().check_request.load() || !cs().pending.empty(); }

bool cancel_requested() {
    return cs().check_request.load() || !cs().pending.empty() || cs().interrupt_requested;
}

void cancel_at_end_of_input() {
    if (!cs().input_end_told) {
        cs().input_end_told = true;
        add_end_notice(
            "kelpot: standard input ended where a key was needed; the run was cancelled");
    }
    // As if the cancellation key had been caught: the handler runs at the next boundary.
    if (!cs().trap.defined || !cs().trap.enabled) return;
    cs().trap.hit = true;
    cs().check_request.store(true);
}

void request_interrupt() {
    cs().interrupt_requested = true;
    // Inside a held stretch nothing is told yet (a program running there, the extractor, is
    // not stopped for it); the stretch's end tells it.
    if (cs().interrupt_holds == 0) cs().check_request.store(true);
}

bool interrupt_requested() { return cs().interrupt_requested; }

HoldInterrupt::HoldInterrupt() { ++cs().interrupt_holds; }
HoldInterrupt::~HoldInterrupt() {
    if (--cs().interrupt_holds == 0 && cs().interrupt_requested) cs().check_request.store(true);
}

bool run_was_interrupted() { return cs().interrupted; }

void note_cancelled() { cs().cancelled = true; }
bool run_was_cancelled() { return cs().cancelled; }

void statement_boundary() {
    // Keys typed while the program runs its own steps reach the hook now, as the PC's
    // keyboard interrupt would have delivered them at once.
    if (machine_installed()) machine().pump();
    // An interrupt becomes a caught cancellation key once nothing holds it and the trap is
    // armed; before that it waits.
    if (cs().interrupt_requested && cs().interrupt_holds == 0 && cs().trap.defined &&
        cs().trap.enabled) {
        cs().interrupt_requested = false;
        cs().interrupted = true;
        cs().trap.hit = true;
        cs().check_request.store(true);
    }
    if (cs().check_request.exchange(false) && cs().trap.hit) {
        cs().trap.hit = false;
        switch (cs().trap.state) {
            case EventState::Off:
                break;
            case EventState::Stopped:
                cs().trap.occurred = true;
                break;
            case EventState::On:
                if (!cs().trap.occurred) {
                    cs().trap.occurred = true;
                    cs().pending.push_back(&cs().trap);
                }
                break;
        }
    }
    if (cs().pending.empty()) return;
    if (handling_error()) return;
    KeyTrap* event = cs().pending.front();
    cs().pending.pop_front();
    event->occurred = false;
    event->state = EventState::Stopped;
    if (event->handler) event->handler();
}

}  // namespace kelpot
