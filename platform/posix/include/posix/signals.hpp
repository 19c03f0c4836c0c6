// SPDX-License-Identifier: MIT
// The handlers a program puts on the signals that end it, to put things back first (a
// terminal's settings, a file half written) and then end as the signal would have ended it.
#pragma once

#include <signal.h>

#include <cstddef>
#include <initializer_list>

namespace posix {

// Whether the signal is ignored now (as the invoking shell may have set it).
bool signal_ignored(int sig);

// What a set of end-signal handlers needs: plain data, so a handler may read it. A program
// keeps one where its handler reaches it (a namespace-scope object: signal-handler state).
class EndSignals {
  public:
    static constexpr std::size_t kMax = 8;

    // Puts `handler` on each of `signals` (at most kMax) that is not ignored now: a signal
    // the invoking shell set to be ignored stays ignored. Returns how many it took.
    std::size_t install(std::initializer_list<int> signals, void (*handler)(int));
    // Puts back what each signal taken had before install().
    void uninstall();

    // For the handler, once it has put things back: the signal gets the disposition it had
    // before install() again and is raised at once, unblocked, so the program ends the way it
    // would have (or the handler that was there before runs). Async-signal-safe: sigaction,
    // sigprocmask, raise.
    void end_as_before(int sig) const;

  private:
    struct Taken {
        int sig = 0;
        struct sigaction previous {};
    };
    Taken taken_[kMax]{};
    volatile sig_atomic_t count_ = 0;
};

}  // namespace posix
