// The Esc trap: a keyboard hook that catches Esc with no Shift, Ctrl or Alt held and Num
// Lock and Caps Lock off, and the statement-boundary check that turns a caught press into a
// call of the cancellation handler.
#include <atomic>
#include <deque>

#include "control/runner.hpp"
#include "machine/machine.hpp"
#include "pc/keyboard.hpp"

namespace kelpot {

namespace {

enum class EventState { Off, On, Stopped };

struct KeyTrap {
    bool defined = false;
    bool enabled = false;
    bool hit = false;
    EventState state = EventState::Off;
    bool occurred = false;
    std::function<void()> handler;
};

KeyTrap g_trap;
std::atomic<bool> g_check_request{false};
std::deque<KeyTrap*> g_pending;
bool g_cancelled = false;        // the cancellation handler has run
bool g_input_end_told = false;   // the end of input has been noted for standard error

std::uint8_t shift_state(const pc::KeyPress& kp) {
    std::uint8_t s = kp.flags & static_cast<std::uint8_t>(~(pc::kbflag::kScrollLock | pc::kbflag::kInsert));
    if (s & (pc::kbflag::kLeftShift | pc::kbflag::kRightShift))
        s |= pc::kbflag::kLeftShift | pc::kbflag::kRightShift;
    if (kp.prefixed) s |= 0x80;
    return s;
}

bool keyboard_hook(const pc::KeyPress& kp) {
    if (kp.modifier_only) return false;
    if (kp.key.scan != pc::code_of(pc::ScanCode::Esc) || shift_state(kp) != 0) return false;
    if (!g_trap.defined || !g_trap.enabled) return false;
    g_trap.hit = true;
    g_check_request.store(true);
    return true;  // swallowed: it never reaches the keyboard buffer
}

}  // namespace

void install_keyboard_hook() { machine().keyboard.set_hook(keyboard_hook); }
void remove_keyboard_hook() { machine().keyboard.clear_hook(); }

void define_cancel_key() { g_trap.defined = true; }
void register_cancel_handler(std::function<void()> handler) { g_trap.handler = std::move(handler); }
void enable_cancel_key() {
    g_trap.enabled = true;
    g_trap.state = EventState::On;
}

bool cancel_requested() { return g_check_request.load() || !g_pending.empty(); }

void cancel_at_end_of_input() {
    if (!g_input_end_told) {
        g_input_end_told = true;
        add_end_notice("kelpot: standard input ended where a key was needed; the run was cancelled");
    }
    // As if the cancellation key had been caught: the handler runs at the next boundary.
    if (!g_trap.defined || !g_trap.enabled) return;
    g_trap.hit = true;
    g_check_request.store(true);
}

void note_cancelled() { g_cancelled = true; }
bool run_was_cancelled() { return g_cancelled; }

void statement_boundary() {
    // Keys typed while the program runs its own steps reach the hook now, as the PC's
    // keyboard interrupt would have delivered them at once.
    if (machine_installed()) machine().pump();
    if (g_check_request.exchange(false) && g_trap.hit) {
        g_trap.hit = false;
        switch (g_trap.state) {
            case EventState::Off:
                break;
            case EventState::Stopped:
                g_trap.occurred = true;
                break;
            case EventState::On:
                if (!g_trap.occurred) {
                    g_trap.occurred = true;
                    g_pending.push_back(&g_trap);
                }
                break;
        }
    }
    if (g_pending.empty()) return;
    if (handling_error()) return;
    KeyTrap* event = g_pending.front();
    g_pending.pop_front();
    event->occurred = false;
    event->state = EventState::Stopped;
    if (event->handler) event->handler();
}

void reset_cancel_state() {
    g_trap = KeyTrap{};
    g_check_request.store(false);
    g_pending.clear();
    g_cancelled = false;
    g_input_end_told = false;
}

}  // namespace kelpot
