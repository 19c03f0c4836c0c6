// SPDX-License-Identifier: MIT
// A front end that gives keys on demand, as a script's standard input does: a queue of keys,
// and the end of input once it is empty (unless more may come).
#pragma once

#include <deque>
#include <memory>

#include "frontend/frontend.hpp"
#include "machine/machine.hpp"
#include "run/run.hpp"
#include "support/test_machine.hpp"

namespace kelpot::testing {

class DemandFrontEnd final : public frontend::FrontEnd {
  public:
    void present(const pc::Display&, pc::Nanos, bool) override {}
    void read_input(pc::Nanos, std::vector<pc::KeyPress>&) override {}
    void input_timeout(pc::Nanos, std::vector<pc::KeyPress>&) override {}
    void restore() override {}
    bool keys_on_demand() const override { return true; }
    std::optional<pc::KeyPress> take_key(pc::Nanos) override {
        if (keys.empty()) return std::nullopt;
        pc::KeyPress k = keys.front();
        keys.pop_front();
        ++taken;
        return k;
    }
    void give_back(const std::vector<pc::KeyPress>& back) override {
        keys.insert(keys.begin(), back.begin(), back.end());
    }
    bool input_ended() const override { return ended && keys.empty(); }

    void add(char c) {
        keys.push_back(pc::KeyPress{pc::Key{static_cast<std::uint8_t>(c), 0}, 0, false, false});
    }

    std::deque<pc::KeyPress> keys;
    bool ended = true;  // false: more input may still come
    int taken = 0;
};

// The machine of a fresh run on the front end above.
using DemandMachine = RunOnMachine<DemandFrontEnd>;

}  // namespace kelpot::testing
