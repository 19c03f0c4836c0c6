// SPDX-License-Identifier: MIT
// The emulated PC keyboard: the BIOS type-ahead buffer, the shift and lock flags, and a
// hook that sees every key press before it reaches the buffer.
#pragma once

#include <cstddef>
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

// The scan codes of the PC keyboard (set 1, the codes the BIOS stores with each key), by
// key. The cursor and editing keys have the codes of their keypad twins; a key without a
// character is buffered with its scan code as its extended code (59 for F1, 72 for Up).
enum class ScanCode : std::uint8_t {
    None = 0,
    Esc = 1,
    N1 = 2,
    N2,
    N3,
    N4,
    N5,
    N6,
    N7,
    N8,
    N9,
    N0,
    Minus = 12,
    Equals = 13,
    Backspace = 14,
    Tab = 15,
    Q = 16,
    W,
    E,
    R,
    T,
    Y,
    U,
    I,
    O,
    P,
    LeftBracket = 26,
    RightBracket = 27,
    Enter = 28,
    LeftCtrl = 29,
    A = 30,
    S,
    D,
    F,
    G,
    H,
    J,
    K,
    L,
    Semicolon = 39,
    Quote = 40,
    Grave = 41,
    LeftShift = 42,
    Backslash = 43,
    Z = 44,
    X,
    C,
    V,
    B,
    N,
    M,
    Comma = 51,
    Period = 52,
    Slash = 53,
    RightShift = 54,
    KpMultiply = 55,
    LeftAlt = 56,
    Space = 57,
    CapsLock = 58,
    F1 = 59,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    NumLock = 69,
    ScrollLock = 70,
    Home = 71,
    Up = 72,
    PageUp = 73,
    KpMinus = 74,
    Left = 75,
    KpCenter = 76,
    Right = 77,
    KpPlus = 78,
    End = 79,
    Down = 80,
    PageDown = 81,
    Insert = 82,
    Delete = 83,
    F11 = 87,
    F12 = 88,
    LeftWin = 91,
    RightWin = 92,
    // The grey keypad divide key shares the slash key's code; its press comes prefixed.
    KpDivide = Slash,
};

// The code as the keyboard and the type-ahead buffer carry it.
constexpr std::uint8_t code_of(ScanCode s) { return static_cast<std::uint8_t>(s); }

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
    std::uint8_t flags = 0;      // the keyboard-flags byte at the moment of the press
    bool prefixed = false;       // sent after an E0h/E1h prefix (grey cursor keys and the like)
    bool modifier_only = false;  // Shift, Ctrl, Alt or a lock key alone: counts, never buffered
};

class Keyboard {
  public:
    // Returns true to swallow the key (it never reaches the buffer).
    using Hook = std::function<bool(const KeyPress&)>;

    // The BIOS type-ahead buffer holds 15 keys: a key that finds it full is dropped, and
    // the PC beeps.
    static constexpr std::size_t kCapacity = 15;
    // Called for each key dropped so (the machine rings the bell; cheap, since a flood of
    // keys calls it for every key).
    void set_overflow_handler(std::function<void()> handler) { overflow_ = std::move(handler); }
    std::uint64_t dropped() const { return dropped_; }

    void set_hook(Hook hook) { hook_ = std::move(hook); }
    void clear_hook() { hook_ = nullptr; }
    bool has_hook() const { return static_cast<bool>(hook_); }
    const Hook& hook() const { return hook_; }

    // A key press: counted, shown to the hook, then buffered unless swallowed or a
    // modifier alone.
    void press(const KeyPress& kp);

    // Keys a child program never read, put back in order; no hook, no press count (those
    // that find the buffer full are dropped all the same).
    void push_back(Key k) { buffer(k); }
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
    void buffer(Key k);

    Hook hook_;
    std::function<void()> overflow_;
    std::uint64_t dropped_ = 0;
    std::deque<Key> buffer_;
    std::uint64_t presses_ = 0;
    std::uint8_t flags_ = 0;
};

}  // namespace pc
