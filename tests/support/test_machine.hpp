// SPDX-License-Identifier: MIT
// A machine for unit tests: no output, a manual clock, keys scheduled at chosen times.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/frontend.hpp"
#include "machine/machine.hpp"
#include "pc/font.hpp"
#include "run/run.hpp"

namespace kelpot::testing {

class ScriptFrontEnd final : public frontend::FrontEnd {
  public:
    struct Event {
        pc::Nanos at;
        pc::KeyPress press;
    };
    void present(const pc::Display& d, pc::Nanos now, bool force) override {
        ++presents;
        if (force) forced.push_back({now, d.generation()});
    }
    bool watched() const override { return watched_by_someone; }
    void read_input(pc::Nanos, std::vector<pc::KeyPress>&) override {}
    std::optional<pc::Nanos> input_deadline() const override {
        if (events.empty()) return std::nullopt;
        return events.front().at;
    }
    void input_timeout(pc::Nanos now, std::vector<pc::KeyPress>& out) override {
        while (!events.empty() && events.front().at <= now) {
            if (on_event) on_event();
            out.push_back(events.front().press);
            events.erase(events.begin());
        }
    }
    void restore() override {}

    std::vector<Event> events;       // kept in time order by the caller
    std::function<void()> on_event;  // called just before each scripted key is delivered
    int presents = 0;
    struct Forced {
        pc::Nanos at;
        std::uint64_t generation;  // of the display shown
    };
    std::vector<Forced> forced;       // every forced present, in order
    bool watched_by_someone = false;  // as a terminal is
};

// A machine on the front end FE, with a manual clock, in a fresh run: each builds its own
// Run first, the current run while it lives.
template <class FE>
struct RunOnMachine {
    RunOnMachine() {
        auto fe = std::make_unique<FE>();
        auto clk = std::make_unique<pc::ManualClock>();
        frontend = fe.get();
        clock = clk.get();
        machine = std::make_unique<Machine>(std::move(fe), std::move(clk));
        run->machine = machine.get();
    }
    // Ends this run and starts a fresh one on the same machine (for a test of several runs).
    void new_run() {
        run.reset();
        run = std::make_unique<Run>();
        run->machine = machine.get();
    }
    std::unique_ptr<Run> run = std::make_unique<Run>();  // a fresh run, built first
    FE* frontend;
    pc::ManualClock* clock;
    std::unique_ptr<Machine> machine;
};

// The machine of a fresh run on the scripted front end.
struct TestMachine : RunOnMachine<ScriptFrontEnd> {
    // Schedules a key press `after` the current time.
    void key_at(pc::Nanos at, pc::Key key, std::uint8_t flags = pc::kbflag::kNumLock * 0) {
        frontend->events.push_back({at, pc::KeyPress{key, flags, false, false}});
    }
};

// Text row r (1-based) of the text screen, trailing blanks dropped.
inline std::string text_row(const pc::Display& d, int r) {
    std::string s;
    for (int c = 0; c < pc::kCols; ++c) s += static_cast<char>(d.cell(r - 1, c).ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Reads text back from the graphics screen: the character whose glyph matches each cell's
// lit pixels (blank first, so an empty cell reads as a blank).
inline std::string graphics_text(const pc::Display& d, int row, int col, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        pc::Glyph cell{};
        for (int y = 0; y < pc::kCellHeight; ++y)
            for (int x = 0; x < pc::kCellWidth; ++x)
                if (d.pixel((col - 1 + i) * pc::kCellWidth + x, (row - 1) * pc::kCellHeight + y) !=
                    0)
                    cell[y] = static_cast<std::uint8_t>(cell[y] | (0x80 >> x));
        char found = '?';
        for (int c = 0; c < 256; ++c) {
            const int code = (c + 0x20) & 0xFF;
            if (pc::glyph(static_cast<std::uint8_t>(code)) == cell) {
                found = static_cast<char>(code);
                break;
            }
        }
        out += found;
    }
    return out;
}

inline pc::Key ch(char c, std::uint8_t scan = 0) {
    return pc::Key{static_cast<std::uint8_t>(c), scan};
}

}  // namespace kelpot::testing
