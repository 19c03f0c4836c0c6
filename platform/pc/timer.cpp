// SPDX-License-Identifier: MIT
#include "pc/timer.hpp"

#include <cmath>

namespace pc {

Nanos SteadyClock::now() const {
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

std::int64_t ticks_in(Nanos span) {
    if (span.count() <= 0) return 0;
    // ticks = span * 1193182 / (65536 * 1e9), split into seconds and the rest so that no
    // product overflows.
    const std::int64_t ns = span.count();
    const std::int64_t sec = ns / 1'000'000'000;
    const std::int64_t rest = ns % 1'000'000'000;
    const std::int64_t pit_counts = sec * kPitHz + rest * kPitHz / 1'000'000'000;
    return pit_counts / kTickDivisor;
}

Nanos ticks_to_nanos(std::int64_t ticks) {
    // The first moment at which ticks_in() reaches the given count.
    const std::int64_t pit_counts = ticks * kTickDivisor;
    const std::int64_t sec = pit_counts / kPitHz;
    const std::int64_t rest = pit_counts % kPitHz;
    const std::int64_t rest_ns = (rest * 1'000'000'000 + kPitHz - 1) / kPitHz;
    return Nanos(sec * 1'000'000'000 + rest_ns);
}

std::int64_t wait_ticks(int seconds) { return 18LL * seconds + std::llround(seconds / 5.0); }

}  // namespace pc
