// A front end shows the emulated PC to a person and feeds their keys into it.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "pc/display.hpp"
#include "pc/keyboard.hpp"
#include "pc/timer.hpp"

namespace frontend {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // Shows the model. Lazy: at most about 60 times a second and only what changed,
    // unless force is set; a present that is held back is owed, see present_deadline().
    virtual void present(const pc::Display& display, pc::Nanos now, bool force) = 0;
    // When a held-back present is owed, the time at which it is due.
    virtual std::optional<pc::Nanos> present_deadline() const { return std::nullopt; }
    // Whether a person watches what is presented (a drawing shown step by step is paced
    // for the eye), or nobody does (no pacing at all).
    virtual bool watched() const { return false; }

    // The descriptor to poll for key input, or -1.
    virtual int input_fd() const { return -1; }
    // Reads what input_fd() has ready and decodes it into key presses.
    virtual void read_input(pc::Nanos now, std::vector<pc::KeyPress>& out) = 0;
    // When decoding needs the clock (a lone Esc waiting to be told apart from an escape
    // sequence, or a scripted key), the time at which input_timeout() must be called.
    virtual std::optional<pc::Nanos> input_deadline() const { return std::nullopt; }
    virtual void input_timeout(pc::Nanos now, std::vector<pc::KeyPress>& out) = 0;

    // Gives the terminal back as it was found. Safe to call more than once.
    virtual void restore() = 0;
};

// The terminal front end on /dev/tty; nullptr when there is no controlling terminal.
std::unique_ptr<FrontEnd> make_terminal_frontend();
// No output; keys from standard input when it is not a terminal.
std::unique_ptr<FrontEnd> make_headless_frontend();
// Chooses by KELPOT_DISPLAY (terminal, none); by default the terminal when there is one.
std::unique_ptr<FrontEnd> make_default_frontend();

}  // namespace frontend
