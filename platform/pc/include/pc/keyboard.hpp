// The emulated PC keyboard: the BIOS type-ahead buffer, the shift and lock flags, and a
// hook that sees every key press before it reaches the buffer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace pc {

// BIOS keyboard-flags byte (0040:0017).
namespace kbflag {
inline constexpr std::uint8_t kRightShift = 0x01;
inline constexpr std::uint8_t kLeftShift = 0x02;
inline constexpr std::uint8_t kCtrl = 0x04;
inline constexpr std::uint8_t kAlt = 0x08;
inline constexpr std::uint8_t kScrollLock = 0x10;
inline constexpr std::uint8_t kNumLock = 0x20;
inline constexpr std::uint8_t kCapsLock = 0x40;
inline constexpr std::uint8_t kInsert = 0x80;
}  // namespace kbflag

// One entry of the type-ahead buffer: the character (0 for a key without one) and the
// scan code (for ch == 0: the extended code, e.g. 59 for F1, 72 for cursor up).
struct Key {
    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

// A key press as the keyboard reports it.
struct KeyPress {
    Key key;
    std::uint8_t flags = 0;  // the keyboard-flags byte at the moment of the press
    bool prefixed = false;   // sent after an E0h/E1h prefix (grey cursor keys and the like)
    bool modifier_only = false;  // Shift, Ctrl, Alt or a lock key alone: counts, never buffered
};

class Keyboard {
public:
    // Returns true to swallow the key (it never reaches the buffer).
    using Hook = std::function<bool(const KeyPress&)>;

    void set_hook(Hook hook) { hook_ = std::move(hook); }
    void clear_hook() { hook_ = nullptr; }
    bool has_hook() const { return static_cast<bool>(hook_); }
    const Hook& hook() const { return hook_; }

    // A key press: counted, shown to the hook, then buffered unless swallowed or a
    // modifier alone.
    void press(const KeyPress& kp);

    // Keys a child program never read, put back in order; no hook, no press count.
    void push_back(Key k) { buffer_.push_back(k); }
    // A press made while the hook was away (a child had the keyboard) that the child never
    // read: shown to the hook now, as if just pressed, then buffered unless swallowed. It
    // was counted when it was made.
    void give_back(const KeyPress& kp);

    bool empty() const { return buffer_.empty(); }
    std::optional<Key> take();
    void clear() { buffer_.clear(); }
    std::size_t size() const { return buffer_.size(); }
    const std::deque<Key>& buffer() const { return buffer_; }

    // Counts every press (modifier presses too); timed waits end when it moves.
    std::uint64_t press_count() const { return presses_; }

    std::uint8_t flags() const { return flags_; }
    void set_flags(std::uint8_t f) { flags_ = f; }

private:
    Hook hook_;
    std::deque<Key> buffer_;
    std::uint64_t presses_ = 0;
    std::uint8_t flags_ = 0;
};

}  // namespace pc
