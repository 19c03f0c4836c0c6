// SPDX-License-Identifier: MIT
#include "posix/signals.hpp"

namespace posix {

// Swaps signal handlers in and puts the old dispositions back. install() saves each old one in
// taken_ and raises count_ over it; uninstall() and end_as_before(), the latter called from the
// handler, read only the first count_ slots.
bool signal_ignored(int sig) {
    struct sigaction current {};
    return ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

std::size_t EndSignals::install(std::initializer_list<int> signals, void (*handler)(int)) {
    uninstall();
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    std::size_t n = 0;
    for (const int sig : signals) {
        if (n == kMax) break;
        // A skipped or failed signal leaves n alone, so the next reuses this slot: if the first is
        // ignored, the second lands in taken_[0].
        Taken& t = taken_[n];
        t.sig = sig;
        if (::sigaction(sig, nullptr, &t.previous) != 0 || t.previous.sa_handler == SIG_IGN)
            continue;
        // Counted before the handler can run, so that it finds what to put back.
        count_ = static_cast<sig_atomic_t>(n + 1);
        if (::sigaction(sig, &sa, nullptr) == 0)
            ++n;
        else
            count_ = static_cast<sig_atomic_t>(n);
    }
    return n;
}

void EndSignals::uninstall() {
    const auto n = static_cast<std::size_t>(count_);
    for (std::size_t i = 0; i < n; ++i) ::sigaction(taken_[i].sig, &taken_[i].previous, nullptr);
    count_ = 0;
}

void EndSignals::end_as_before(int sig) const {
    struct sigaction previous {};
    // Stands when sig is not among those taken.
    previous.sa_handler = SIG_DFL;
    sigemptyset(&previous.sa_mask);
    const auto n = static_cast<std::size_t>(count_);
    for (std::size_t i = 0; i < n; ++i)
        if (taken_[i].sig == sig) previous = taken_[i].previous;
    ::sigaction(sig, &previous, nullptr);
    // sig is blocked while its handler runs, so without this raise() would leave it pending until
    // the handler returned.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

}  // namespace posix
