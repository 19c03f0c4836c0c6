// SPDX-License-Identifier: MIT
#include "machine/machine.hpp"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "keys/keys.hpp"
#include "run/run.hpp"

namespace kelpot {

namespace {

// While a child holds a key it was given and has not read, how often to look whether it
// has read it (a child that reads a key without printing anything wakes nothing).
constexpr pc::Nanos kChildRecheck = std::chrono::milliseconds(50);

// Ctrl+Z: the end of console input, as DOS marks it.
constexpr char kEndOfInput = 0x1A;

std::optional<pc::Nanos> earliest(std::optional<pc::Nanos> a, std::optional<pc::Nanos> b) {
    if (!a) return b;
    if (!b) return a;
    return *a < *b ? a : b;
}
}  // namespace

Machine& machine() {
    Machine* m = run_built() ? run().machine : nullptr;
    if (!m) throw std::logic_error("no machine installed");
    return *m;
}

bool machine_installed() { return run_built() && run().machine != nullptr; }

Machine::Machine(std::unique_ptr<frontend::FrontEnd> fe, std::unique_ptr<pc::Clock> clock)
    : fe_(std::move(fe)), clock_(std::move(clock)) {
    display.set_print_sink(fe_->print_sink());
    // A key that finds the type-ahead buffer full is dropped with a beep, as the BIOS did.
    keyboard.set_overflow_handler([this] { display.ring(); });
}

Machine::~Machine() {
    display.set_print_sink(nullptr);
    if (run_built() && run().machine == this) run().machine = nullptr;
}

// Ctrl+C and Ctrl+Z as a terminal in raw mode sends them.
constexpr std::uint8_t kCtrlC = 0x03, kCtrlZ = 0x1A;

void Machine::interrupted() {
    if (child_.active && !child_.end_sent) {
        child_.send(pc::KeyPress{}, KeyOrigin::EndMark);
        child_.end_sent = true;
    }
    interrupt_();
}

void Machine::drain_interrupt_fd() {
    char buf[64];
    bool any = false;
    while (::read(interrupt_fd_, buf, sizeof buf) > 0) any = true;
    if (any && interrupt_) interrupted();
}

void Machine::deliver(std::vector<pc::KeyPress>& presses, bool typed) {
    for (const auto& kp : presses) {
        if (typed && !kp.modifier_only && kp.key.ch == kCtrlC && interrupt_) {
            interrupted();
            // Counted as a press, so that a timed wait ends; nobody receives it.
            pc::KeyPress counted = kp;
            counted.modifier_only = true;
            keyboard.press(counted);
            continue;
        }
        if (typed && !kp.modifier_only && kp.key.ch == kCtrlZ && suspend_key_) {
            fe_->suspend();
            present(true);
            continue;
        }
        if (sink_)
            sink_(kp);
        else
            keyboard.press(kp);
    }
    presses.clear();
}

void Machine::present(bool force) { fe_->present(display, clock_->now(), force); }

void Machine::present_owed() {
    if (fe_->present_deadline()) present(true);
}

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
    if (interrupt_fd_ >= 0) drain_interrupt_fd();
    const pc::Nanos t = clock_->now();
    if (!fe_->reads_ahead()) {
        // Nothing is read until a key is asked for.
        if (clock_->is_manual() || !pumped_ || t - last_pump_ >= kPumpInterval) {
            pumped_ = true;
            last_pump_ = t;
            fe_->keep_up(display, t);
        }
        return;
    }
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
    deliver(presses, true);
    // A stretch of the program's own steps (a whole extraction, with everything run inside
    // kelpot) waits for nothing: the screen is shown as it goes, at the display rate.
    fe_->keep_up(display, t);
}

void Machine::poll_for_key() {
    pump();
    // A key handed over now (an Esc the trap swallowed, say) is acted on first.
    const bool given = keyboard.empty() && hand_over(true);
    if (!given && keyboard.empty() && fe_->input_ended() && input_end_) input_end_();
}

bool Machine::ChildInput::send(const pc::KeyPress& kp, KeyOrigin origin) {
    const std::string bytes =
        origin == KeyOrigin::EndMark ? std::string(1, kEndOfInput) : keys::encode_key(kp.key);
    const std::size_t taken = write(bytes);
    if (taken > 0) sent.push_back({kp, taken, origin});
    if (taken < bytes.size()) full = true;
    return !full;
}

bool Machine::child_wants_input() const {
    return child_.active && !child_.end_sent && child_.unread() == 0;
}

bool Machine::hand_over(bool want_key) {
    if (child_.active) {
        if (answer_ && child_wants_input()) {
            child_.send(pc::KeyPress{*answer_}, KeyOrigin::Answer);
            return true;
        }
        // A terminal's keys reach the child as they are typed; only the end of input is
        // handed over here.
        if (!fe_->keys_on_demand() && !fe_->input_ended()) return false;
        if (!child_wants_input()) return false;
        if (fe_->keys_on_demand()) {
            while (auto k = fe_->take_key(clock_->now())) {
                if (k->modifier_only) continue;
                if (keys::encode_key(k->key).empty()) continue;  // no terminal form
                child_.send(*k, KeyOrigin::OnDemand);
                return true;
            }
        }
        if (fe_->input_ended()) {
            child_.send(pc::KeyPress{}, KeyOrigin::EndMark);
            child_.end_sent = true;
            return true;
        }
        return false;
    }
    if (!want_key || !fe_->keys_on_demand()) return false;
    auto k = fe_->take_key(clock_->now());
    if (!k) return false;
    std::vector<pc::KeyPress> one{*k};
    deliver(one, false);
    return true;
}

void Machine::hand_keys_to_child(std::function<std::size_t(std::string_view)> write,
                                 std::function<std::size_t()> unread) {
    child_ = ChildInput{};
    child_.active = true;
    child_.write = std::move(write);
    child_.unread = std::move(unread);
    while (auto k = keyboard.take()) child_.send(pc::KeyPress{*k}, KeyOrigin::Buffer);
    if (fe_->reads_ahead())
        set_key_sink([this](const pc::KeyPress& kp) {
            if (kp.modifier_only) return;
            if (child_.full)
                display.ring();  // no room: dropped with a beep, as the PC's buffer did
            else
                child_.send(kp, KeyOrigin::Typed);
        });
}

void Machine::take_keys_back(std::string_view unread) {
    reset_key_sink();
    const std::vector<SentKey> sent = std::move(child_.sent);
    const bool end_sent = child_.end_sent;
    child_ = ChildInput{};
    if (unread.empty()) return;
    // The child reads its input from the front, so what is left is the tail of what was sent.
    std::size_t first = sent.size();
    std::size_t covered = 0;
    while (first > 0 && covered + sent[first - 1].bytes <= unread.size()) {
        covered += sent[first - 1].bytes;
        --first;
    }
    if (covered == unread.size()) {
        std::vector<pc::KeyPress> on_demand;
        for (std::size_t i = first; i < sent.size(); ++i) {
            switch (sent[i].origin) {
                case KeyOrigin::Buffer:
                    keyboard.push_back(sent[i].press.key);
                    break;
                case KeyOrigin::Typed:
                    keyboard.give_back(sent[i].press);
                    break;
                case KeyOrigin::OnDemand:
                    on_demand.push_back(sent[i].press);
                    break;
                case KeyOrigin::EndMark:
                case KeyOrigin::Answer:
                    break;
            }
        }
        if (!on_demand.empty()) fe_->give_back(on_demand);
        return;
    }
    if (end_sent && unread.back() == kEndOfInput) unread.remove_suffix(1);
    keys::KeyDecoder decoder;
    std::vector<pc::KeyPress> keys;
    decoder.feed(unread, now(), keys);
    decoder.timeout(now() + keys::kEscTimeout * 2, keys);
    for (const auto& k : keys)
        if (!k.modifier_only) keyboard.push_back(k.key);
}

bool Machine::wait(std::optional<pc::Nanos> deadline, const std::function<bool()>& done,
                   std::span<pollfd> fds, bool want_key) {
    std::vector<pollfd> polled;
    std::vector<pc::KeyPress> presses;
    for (;;) {
        if (done && done()) return true;
        child_.full = false;  // the child may have read since
        // One key per round for a child: what was just written may not show as queued yet.
        if (hand_over(want_key) && !child_.active) continue;
        if (want_key && fe_->input_ended()) return false;  // no key can come any more
        present(false);
        pc::Nanos t = clock_->now();
        if (deadline && t >= *deadline) return false;

        const auto input_due = fe_->input_deadline();
        auto wake = earliest(earliest(deadline, input_due), fe_->present_deadline());
        // Input is read when it can reach someone: always from a terminal; keys given on
        // demand only while a key is asked for.
        const bool on_demand = fe_->keys_on_demand();
        const bool handing_to_child =
            child_.active && !child_.end_sent && (on_demand || fe_->input_ended() || answer_);
        const bool child_waits = handing_to_child && child_wants_input();
        if (handing_to_child && !child_waits) wake = earliest(wake, t + kChildRecheck);

        polled.clear();
        const int in_fd = fe_->reads_ahead() ? fe_->input_fd() : -1;
        const int demand_fd = on_demand && (want_key || child_waits) ? fe_->demand_fd() : -1;
        auto poll_inputs = [&] {
            if (in_fd >= 0) polled.push_back(pollfd{in_fd, POLLIN, 0});
            if (demand_fd >= 0) polled.push_back(pollfd{demand_fd, POLLIN, 0});
            if (interrupt_fd_ >= 0) polled.push_back(pollfd{interrupt_fd_, POLLIN, 0});
        };
        poll_inputs();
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
                poll_inputs();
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
        auto ready = [&](std::size_t i) {
            return n > 0 && (polled[i].revents & (POLLIN | POLLHUP | POLLERR));
        };
        if (in_fd >= 0) {
            if (ready(idx)) fe_->read_input(t, presses);
            ++idx;
        }
        if (demand_fd >= 0) {
            if (ready(idx)) fe_->read_demand(t);
            ++idx;
        }
        if (auto due = fe_->input_deadline(); due && *due <= t) fe_->input_timeout(t, presses);
        deliver(presses, true);
        if (interrupt_fd_ >= 0) {
            if (ready(idx)) drain_interrupt_fd();
            ++idx;
        }

        bool fd_ready = false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            fds[i].revents = n > 0 ? polled[idx + i].revents : 0;
            if (fds[i].revents) fd_ready = true;
        }
        if (fd_ready) return true;
    }
}

}  // namespace kelpot
