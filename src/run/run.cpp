// SPDX-License-Identifier: MIT
// The current run: a Run built becomes it, and the one before comes back when it goes.
#include "run/run.hpp"

#include <stdexcept>

namespace kelpot {

Run::Run() : previous_(detail::current_run) { detail::current_run = this; }

Run::~Run() { detail::current_run = previous_; }

void detail::no_run() { throw std::logic_error("no run built"); }

}  // namespace kelpot
