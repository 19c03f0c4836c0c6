#include "screen/machine.hpp"

#include <cerrno>
#include <stdexcept>

namespace kelpot {

namespace {
Machine* g_machine = nullptr;

std::optional<pc::Nanos> earliest(std::optional<pc::Nanos> a, std::optional<pc::Nanos> b) {
    if (!a) return b;
    if (!b) return a;
    return *a < *b ? a : b;
}
}  // namespace

Machine& machine() {
    if (!g_machine) throw std::logic_error("no machine installed");
    return *g_machine;
}

void install_machine(Machine* m) { g_machine = m; }

bool machine_installed() { return g_machine != nullptr; }

Machine::Machine(std::unique_ptr<frontend::FrontEnd> fe, std::unique_ptr<pc::Clock> clock)
    : fe_(std::move(fe)), clock_(std::move(clock)) {}

Machine::~Machine() {
    if (g_machine == this) g_machine = nullptr;
}

void Machine::deliver(std::vector<pc::KeyPress>& presses) {
    for (const auto& kp : presses) {
        if (sink_)
            sink_(kp);
        else
            keyboard.press(kp);
    }
    presses.clear();
}

void Machine::present(bool force) { fe_->present(display, clock_->now(), force); }

void Machine::present_step(pc::Nanos pace) {
    if (!fe_->watched()) {
        present(false);
        return;
    }
    // Each step is due `pace` after the one before, so the time spent drawing and rendering
    // a step is part of its pace, not added to it.
    const pc::Nanos due = last_step_ + pace;
    if (stepped_ && clock_->now() < due) {
        wait(due, nullptr);
        last_step_ = due;
    } else {
        last_step_ = clock_->now();
    }
    stepped_ = true;
    present(true);
}

void Machine::pump() {
    const pc::Nanos t = clock_->now();
    const auto input_due = fe_->input_deadline();
    const bool decide_now = input_due && *input_due <= t;
    // The program's steps take microseconds each: looking at the keyboard before every one
    // would cost more than the steps, and a key is no later for being read once a
    // millisecond. A lone Esc whose pause is over is decided at once. A manual clock stands
    // still between waits, so it is looked at every time.
    if (!decide_now && !clock_->is_manual() && pumped_ && t - last_pump_ < kPumpInterval) return;
    pumped_ = true;
    last_pump_ = t;
    std::vector<pc::KeyPress> presses;
    if (decide_now) fe_->input_timeout(t, presses);
    const int fd = fe_->input_fd();
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
            fe_->read_input(t, presses);
    }
    deliver(presses);
}

bool Machine::wait(std::optional<pc::Nanos> deadline, const std::function<bool()>& done,
                   std::span<pollfd> fds) {
    std::vector<pollfd> polled;
    std::vector<pc::KeyPress> presses;
    for (;;) {
        if (done && done()) return true;
        present(false);
        pc::Nanos t = clock_->now();
        if (deadline && t >= *deadline) return false;

        const auto input_due = fe_->input_deadline();
        const auto wake = earliest(earliest(deadline, input_due), fe_->present_deadline());

        polled.clear();
        const int in_fd = fe_->input_fd();
        if (in_fd >= 0) polled.push_back(pollfd{in_fd, POLLIN, 0});
        for (const auto& f : fds) polled.push_back(pollfd{f.fd, f.events, 0});

        int timeout_ms = -1;
        if (clock_->is_manual()) {
            // A manual clock jumps to the next moment something happens instead of
            // blocking; only real descriptors are waited on.
            if (fds.empty()) {
                if (!wake)
                    throw std::logic_error("manual clock: waiting with nothing left to happen");
                clock_->advance_to(*wake);
                polled.clear();
                if (in_fd >= 0) polled.push_back(pollfd{in_fd, POLLIN, 0});
                timeout_ms = 0;
            } else {
                timeout_ms = (wake && *wake <= t) ? 0 : -1;
            }
        } else if (wake) {
            const auto left = *wake - t;
            timeout_ms = static_cast<int>((left.count() + 999'999) / 1'000'000);
            if (timeout_ms < 0) timeout_ms = 0;
        }

        // With nothing to poll and no deadline this blocks until a signal ends the program.
        int n = ::poll(polled.data(), polled.size(), timeout_ms);
        if (n < 0 && errno != EINTR) throw std::runtime_error("poll failed");
        t = clock_->now();

        std::size_t idx = 0;
        if (in_fd >= 0) {
            if (n > 0 && (polled[0].revents & (POLLIN | POLLHUP | POLLERR)))
                fe_->read_input(t, presses);
            idx = 1;
        }
        if (auto due = fe_->input_deadline(); due && *due <= t) fe_->input_timeout(t, presses);
        deliver(presses);

        bool fd_ready = false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            fds[i].revents = n > 0 ? polled[idx + i].revents : 0;
            if (fds[i].revents) fd_ready = true;
        }
        if (fd_ready) return true;
    }
}

}  // namespace kelpot
