// SPDX-License-Identifier: MIT
// The run: one object for each run, holding a slot for each layer's state. A Run built
// becomes the current run, and the one before comes back when it goes.
#include "run/run.hpp"

#include <stdexcept>

namespace kelpot {

Run::Run() : previous_(detail::current_run) { detail::current_run = this; }

Run::~Run() { detail::current_run = previous_; }

void detail::no_run() { throw std::logic_error("no run built"); }

}  // namespace kelpot
