// SPDX-License-Identifier: MIT
// A front end shows the emulated PC to a person and feeds their keys into it.
#pragma once

#include <memory>
#include <optional>
#include <string>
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
    // Called while the program runs steps of its own that wait for nothing (a whole
    // extraction, say): shows what is due so that the screen keeps up and nothing piles up.
    // By default a lazy present; a transcript sends the lines that are complete.
    virtual void keep_up(const pc::Display& display, pc::Nanos now) {
        present(display, now, false);
    }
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

    // Keys only when asked for: a script's standard input is not a person at a keyboard,
    // so each key it holds is handed over only when the program or a command asks for one
    // (take_key), never read ahead into the type-ahead buffer. input_fd() is then polled
    // only while a key is wanted and none is ready.
    virtual bool keys_on_demand() const { return false; }
    // On-demand front ends: the next key, reading input that is ready without blocking;
    // nullopt when none is ready now.
    virtual std::optional<pc::KeyPress> take_key(pc::Nanos) { return std::nullopt; }
    // On-demand front ends: keys handed out but never read (by a command that ended), put
    // back in front of the others, in order.
    virtual void give_back(const std::vector<pc::KeyPress>&) {}
    // Whether input_fd() is read as it comes (a person's keys at a terminal); false when every
    // key is given on demand only.
    virtual bool reads_ahead() const { return !keys_on_demand(); }
    // On-demand front ends: the descriptor the keys given on demand come from (polled only
    // while a key is wanted and none is ready), or -1; and the reading of what it has.
    virtual int demand_fd() const { return reads_ahead() ? -1 : input_fd(); }
    virtual void read_demand(pc::Nanos now) {
        std::vector<pc::KeyPress> none;
        read_input(now, none);
    }
    // True once no key can come any more: the end of standard input, a terminal hung up.
    virtual bool input_ended() const { return false; }

    // The listener for printed text, when this front end shows a transcript of lines.
    virtual pc::PrintSink* print_sink() { return nullptr; }
    // True when there is no display at all (the transcript goes to standard output).
    virtual bool headless() const { return false; }
    // A line for standard error at the end of the run (empty: none), e.g. that the terminal
    // was too small to show the whole screen.
    virtual std::string end_notice() const { return {}; }

    // Suspends the program as full-screen programs do on Ctrl+Z: the terminal given back, the
    // job stopped; once continued, the terminal taken again and everything drawn anew.
    virtual void suspend() {}

    // Gives the terminal back as it was found. Safe to call more than once.
    virtual void restore() = 0;
};

// The terminal front end on /dev/tty; nullptr when there is no controlling terminal. A
// terminal without cursor addressing (TERM=dumb) gets the transcript instead of a drawn
// screen; NO_COLOR draws without colour.
std::unique_ptr<FrontEnd> make_terminal_frontend();
// No display: the transcript on standard output, keys from standard input on demand.
std::unique_ptr<FrontEnd> make_headless_frontend();
// Chooses by KELPOT_DISPLAY (terminal, none); by default the terminal when there is one,
// else headless, which is said once on standard error.
std::unique_ptr<FrontEnd> make_default_frontend();

}  // namespace frontend
