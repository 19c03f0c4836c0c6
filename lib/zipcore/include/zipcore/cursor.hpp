// SPDX-License-Identifier: MIT
// The one way the container reader looks at header bytes: a bounds-checked little-endian
// cursor over a block in memory. Every read checks the remaining length first (no pointer
// arithmetic that could overflow), and running short throws the error the caller names for
// that kind of record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "zipcore/error.hpp"

namespace zipcore {

class ByteCursor {
  public:
    ByteCursor(std::span<const std::uint8_t> data, Errc on_short = Errc::truncated_record)
        : data_(data), on_short_(on_short) {}

    std::size_t pos() const { return pos_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }

    std::uint8_t u8() {
        need(1);
        return data_[pos_++];
    }
    std::uint16_t u16() {
        need(2);
        std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    std::uint32_t u32() {
        need(4);
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + static_cast<std::size_t>(i)];
        pos_ += 4;
        return v;
    }
    std::uint64_t u64() {
        std::uint64_t lo = u32();
        std::uint64_t hi = u32();
        return lo | (hi << 32);
    }
    std::span<const std::uint8_t> bytes(std::size_t n) {
        need(n);
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    void skip(std::size_t n) {
        need(n);
        pos_ += n;
    }
    // A cursor over the next n bytes (for a field that holds records of its own); this
    // cursor moves past them.
    ByteCursor sub(std::size_t n, Errc on_short) { return ByteCursor(bytes(n), on_short); }

  private:
    void need(std::size_t n) const {
        if (n > remaining()) fail(on_short_);
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    Errc on_short_;
};

}  // namespace zipcore
