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
#include <vector>

#include "frontend/frontend.hpp"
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

    pc::Clock& clock() { return *clock_; }
    frontend::FrontEnd& frontend() { return *fe_; }
    pc::Nanos now() const { return clock_->now(); }

    // Where decoded key presses go; by default into the keyboard. A child run diverts them.
    using KeySink = std::function<void(const pc::KeyPress&)>;
    void set_key_sink(KeySink sink) { sink_ = std::move(sink); }
    void reset_key_sink() { sink_ = nullptr; }

    // Takes in whatever input is ready, without blocking; at most once a millisecond on a
    // real clock (a key is no later for it), every time on a manual one.
    void pump();

    // Blocks until `done()` is true (checked after each batch of input), the deadline passes,
    // or one of `fds` is ready (its revents are filled in). Returns false on the deadline.
    bool wait(std::optional<pc::Nanos> deadline, const std::function<bool()>& done,
              std::span<pollfd> fds = {});

    // Shows the display: lazily, or at once when forced.
    void present(bool force = false);
    // Shows one drawing step, so that a person sees each step in order, not only the end
    // result: steps are shown `pace` apart (a step that comes later than that at once).
    // Unpaced, and shown lazily, when nobody watches the front end.
    void present_step(pc::Nanos pace);

private:
    void deliver(std::vector<pc::KeyPress>& presses);

    static constexpr pc::Nanos kPumpInterval = std::chrono::milliseconds(1);

    std::unique_ptr<frontend::FrontEnd> fe_;
    std::unique_ptr<pc::Clock> clock_;
    KeySink sink_;
    bool pumped_ = false;
    pc::Nanos last_pump_{0};
    bool stepped_ = false;
    pc::Nanos last_step_{0};
};

// The one machine of the run, set up by the start-up; tests install their own.
Machine& machine();
void install_machine(Machine* m);
bool machine_installed();

}  // namespace kelpot
