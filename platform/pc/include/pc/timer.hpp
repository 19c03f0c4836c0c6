// SPDX-License-Identifier: MIT
// The PC system timer: ticks of 65536/1193182 s, counted from an injected clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace pc {

using Nanos = std::chrono::nanoseconds;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Nanos now() const = 0;
    // A manual clock does not move by itself: waits jump it forward instead of blocking.
    virtual bool is_manual() const { return false; }
    virtual void advance_to(Nanos) {}
};

class SteadyClock final : public Clock {
  public:
    Nanos now() const override;
};

class ManualClock final : public Clock {
  public:
    Nanos now() const override { return now_; }
    bool is_manual() const override { return true; }
    void advance_to(Nanos t) override {
        if (t > now_) now_ = t;
    }
    void advance(Nanos d) { now_ += d; }

  private:
    Nanos now_{0};
};

inline constexpr std::int64_t kPitHz = 1193182;
inline constexpr std::int64_t kTickDivisor = 65536;

// Whole ticks in a span of time, and the time that n ticks take (rounded up).
std::int64_t ticks_in(Nanos span);
Nanos ticks_to_nanos(std::int64_t ticks);

// Ticks of a timed wait of n seconds: 18 * n + round(n / 5).
std::int64_t wait_ticks(int seconds);

}  // namespace pc
