// SPDX-License-Identifier: MIT
// The running PC: display, keyboard and clock, shown and fed by a front end. Every wait of
// the program (timed waits, the key poll loop, a child process) goes through wait() here,
// which blocks on the front end's input, the given descriptors and the clock, never spins.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/frontend.hpp"
#include "pc/console_device.hpp"
#include "pc/display.hpp"
#include "pc/keyboard.hpp"
#include "pc/timer.hpp"

namespace kelpot {

class Machine {
  public:
    Machine(std::unique_ptr<frontend::FrontEnd> fe, std::unique_ptr<pc::Clock> clock);
    ~Machine();

    pc::Display display;
    pc::Keyboard keyboard;

    // DOS's console device: what programs write through DOS (TYPE, a command's output)
    // lands on the display through it. The BIOS teletype unless a driver is loaded.
    void console_write(std::string_view bytes, std::uint8_t graphics_fg) {
        for (char c : bytes) console_->write(display, static_cast<std::uint8_t>(c), graphics_fg);
    }
    // The program writing to the console has ended.
    void console_program_ended() { console_->program_ended(); }
    void set_console_device(std::unique_ptr<pc::ConsoleDevice> device) {
        console_ = std::move(device);
    }

    pc::Clock& clock() { return *clock_; }
    frontend::FrontEnd& frontend() { return *fe_; }
    pc::Nanos now() const { return clock_->now(); }

    // Where decoded key presses go; by default into the keyboard. A child run diverts them.
    using KeySink = std::function<void(const pc::KeyPress&)>;
    void set_key_sink(KeySink sink) { sink_ = std::move(sink); }
    void reset_key_sink() { sink_ = nullptr; }

    // Takes in whatever input is ready, without blocking: keys typed on a terminal reach
    // the keyboard (and its hook). A front end that gives keys on demand gives none here.
    // At most once a millisecond on a real clock (a key is no later for it), every time on
    // a manual one. A terminal is then shown what changed, at the display rate.
    void pump();
    // The program polls for a key: as pump(), and a front end that gives keys on demand
    // hands one over when the type-ahead buffer is empty. When no key waits and none can
    // come any more, the end-of-input handler is called.
    void poll_for_key();
    // True once the front end can give no more keys (end of input, a hung-up terminal).
    bool input_ended() const { return fe_->input_ended(); }
    // Called when the program polls for a key that can no longer come.
    void set_input_end_handler(std::function<void()> handler) { input_end_ = std::move(handler); }

    // Blocks until `done()` is true (checked after each batch of input), the deadline passes,
    // or one of `fds` is ready (its revents are filled in). Returns false on the deadline.
    // With `want_key` the wait asks for a key: a front end that gives keys on demand hands
    // one over, and the wait ends (false) once no key can come any more.
    bool wait(std::optional<pc::Nanos> deadline, const std::function<bool()>& done,
              std::span<pollfd> fds = {}, bool want_key = false);

    // A child program's keyboard, from its start to its end. `write` sends bytes to its
    // terminal and says how many its input queue took, `unread` says how many it has not
    // read yet. The type-ahead buffer is its
    // input first; then keys typed on a terminal go to it as they come, while a front end
    // that gives keys on demand gives it the next key only when it has read all before.
    // Once no key can come any more, it gets the end-of-input mark (Ctrl+Z) once.
    void hand_keys_to_child(std::function<std::size_t(std::string_view)> write,
                            std::function<std::size_t()> unread);
    // The child has ended: `unread` are the bytes it never read, in order. Keys that waited in
    // the type-ahead buffer go back into it; keys typed while the child ran meet the
    // keyboard hook now, as if just pressed (so an Esc the child did not take cancels the
    // run as one typed between commands does); keys an on-demand front end gave go back to
    // it; the end-of-input mark is dropped. When what is left is not the tail of what was
    // sent (the child changed its terminal's modes), the bytes are decoded into the buffer.
    void take_keys_back(std::string_view unread);

    // Every question a child asks is answered with `key`: a child that has read all its input
    // is given one more (never more than one waiting), and those it never read are dropped
    // when it ends. Unset: children get only the keys typed or given.
    void answer_children_with(std::optional<pc::Key> key) { answer_ = key; }
    bool answers_children() const { return answer_.has_value(); }

    // Ctrl+C typed at the terminal, and a byte arriving on `fd` (a signal's self-pipe,
    // drained here), call `handler` instead of reaching the keyboard or a child: a child that
    // runs gets the end of its input instead, so that a question it asks ends; the press still
    // counts, so a timed wait ends too. Unset: Ctrl+C is a key like any other.
    void set_interrupt_handler(std::function<void()> handler) { interrupt_ = std::move(handler); }
    void set_interrupt_fd(int fd) { interrupt_fd_ = fd; }
    // Ctrl+Z typed at the terminal suspends the program through the front end (which gives
    // the terminal back, stops, and draws everything again when continued).
    void set_suspend_key(bool on) { suspend_key_ = on; }

    // Shows the display: lazily, or at once when forced.
    void present(bool force = false);
    // Shows at once a frame that the display rate held back, if there is one.
    void present_owed();
    // Shows one drawing step, so that a person sees each step in order, not only the end
    // result: steps are shown `pace` apart (a step that comes later than that at once).
    // Unpaced, and shown lazily, when nobody watches the front end.
    void present_step(pc::Nanos pace);

  private:
    // `typed`: the presses come from a person at the terminal (Ctrl+C and Ctrl+Z act).
    void deliver(std::vector<pc::KeyPress>& presses, bool typed);
    void interrupted();
    void drain_interrupt_fd();
    // Gives one key (or the end-of-input mark) from an on-demand front end to the child
    // that waits for input, else, with want_key, to the keyboard. True when one was given.
    bool hand_over(bool want_key);
    bool child_wants_input() const;

    // Where a key handed to a child came from.
    enum class KeyOrigin { Buffer, Typed, OnDemand, EndMark, Answer };
    struct SentKey {
        pc::KeyPress press;
        std::size_t bytes;  // on the child's input
        KeyOrigin origin;
    };
    struct ChildInput {
        bool active = false;
        std::function<std::size_t(std::string_view)> write;
        std::function<std::size_t()> unread;
        std::vector<SentKey> sent;  // in order
        bool end_sent = false;
        // Its input queue took less than a key: keys typed until the next round of the wait
        // are dropped without being offered (a paste costs one refused write a round).
        bool full = false;
        // False when the queue had no room for the whole key (the rest of it is lost).
        bool send(const pc::KeyPress& kp, KeyOrigin origin);
    };

    static constexpr pc::Nanos kPumpInterval = std::chrono::milliseconds(1);

    std::unique_ptr<frontend::FrontEnd> fe_;
    std::unique_ptr<pc::Clock> clock_;
    std::unique_ptr<pc::ConsoleDevice> console_ = std::make_unique<pc::BiosConsole>();
    KeySink sink_;
    ChildInput child_;
    std::function<void()> input_end_;
    std::optional<pc::Key> answer_;
    std::function<void()> interrupt_;
    int interrupt_fd_ = -1;
    bool suspend_key_ = false;
    bool pumped_ = false;
    pc::Nanos last_pump_{0};
    bool stepped_ = false;
    pc::Nanos last_step_{0};
};

// The machine of the current run (Run::machine, set by main(); tests set their own).
Machine& machine();
bool machine_installed();

}  // namespace kelpot
