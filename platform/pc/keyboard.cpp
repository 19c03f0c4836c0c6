// SPDX-License-Identifier: MIT
#include "pc/keyboard.hpp"

namespace pc {

void Keyboard::press(const KeyPress& kp) {
    ++presses_;
    if (hook_ && hook_(kp)) return;
    if (kp.modifier_only) return;
    buffer(kp.key);
}

void Keyboard::give_back(const KeyPress& kp) {
    if (hook_ && hook_(kp)) return;
    if (kp.modifier_only) return;
    buffer(kp.key);
}

void Keyboard::buffer(Key k) {
    if (buffer_.size() < kCapacity) {
        buffer_.push_back(k);
        return;
    }
    ++dropped_;
    if (overflow_) overflow_();
}

std::optional<Key> Keyboard::take() {
    if (buffer_.empty()) return std::nullopt;
    Key k = buffer_.front();
    buffer_.pop_front();
    return k;
}

}  // namespace pc
