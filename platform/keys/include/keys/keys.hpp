// SPDX-License-Identifier: MIT
// Terminal input to PC key presses: a pure decoder fed with bytes and the time they came,
// and the reverse encoding of a PC key into the bytes a program on a raw tty reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.hpp"
#include "pc/timer.hpp"

namespace keys {

// How long a lone ESC waits for the rest of an escape sequence before it counts as the
// Esc key.
inline constexpr pc::Nanos kEscTimeout = std::chrono::milliseconds(30);

// The kitty keyboard protocol's progressive enhancement flags.
namespace kitty_flag {
inline constexpr int kDisambiguate = 1;      // escape codes told from typed text
inline constexpr int kReportAlternates = 4;  // the shifted key and the base layout's key
inline constexpr int kReportAllKeys = 8;     // every key as an escape code
}  // namespace kitty_flag

// The flags the terminal front end asks for: alternate keys, so that a shifted key on any
// layout gives the character the user sees, and all keys as escape codes, so that lock
// states and modifier-only presses are reported.
inline constexpr int kKittyFlags =
    kitty_flag::kDisambiguate | kitty_flag::kReportAlternates | kitty_flag::kReportAllKeys;

// Decodes terminal input: UTF-8 text (mapped to code page 437, other characters dropped),
// control codes, legacy xterm CSI/SS3 key sequences with their modifier parameter, and
// kitty keyboard protocol key events (CSI ... u and the CSI forms with lock bits).
// Every press carries the PC scan code of its key for the US layout. Keys without a
// character come out as ch 0 plus the PC extended code. A combination the PC keyboard has
// no code for, and a modifier or lock key alone, come out with modifier_only set: they
// count as presses but never reach the type-ahead buffer.
class KeyDecoder {
  public:
    // Decodes what can be decoded; an incomplete sequence waits for more bytes or for the
    // deadline. Bytes fed after a missed deadline first settle what was pending.
    void feed(std::string_view bytes, pc::Nanos now, std::vector<pc::KeyPress>& out);
    // When a pending ESC (or a partial sequence) is to be settled by timeout().
    std::optional<pc::Nanos> deadline() const;
    // Settles pending input whose deadline has passed: a lone ESC becomes the Esc key.
    void timeout(pc::Nanos now, std::vector<pc::KeyPress>& out);

    // True once the terminal has answered the kitty keyboard protocol's flags query (CSI ?
    // flags u): it speaks the protocol. A key event in the CSI u form alone does not count,
    // since other terminals send that form for some keys too.
    bool kitty_seen() const { return kitty_seen_; }

  private:
    void drain(bool settle, std::vector<pc::KeyPress>& out);

    std::string pending_;
    pc::Nanos last_byte_{0};
    bool kitty_seen_ = false;
};

// The PC scan code of an ASCII character's key on the US layout (0 when it has none).
std::uint8_t us_scan_code(std::uint8_t ascii);

// The bytes a program reading a raw tty would receive for a PC key: characters as their
// code page 437 byte, extended codes as xterm escape sequences (with the modifier
// parameter for the Shift/Ctrl/Alt variants), Alt+letter as ESC and the letter. Empty for
// an extended code with no terminal form.
std::string encode_key(pc::Key key);

}  // namespace keys
