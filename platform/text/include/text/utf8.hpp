// SPDX-License-Identifier: MIT
// UTF-8, strictly: a character is decoded only in its shortest form, never a surrogate
// (D800h-DFFFh) nor anything above 10FFFFh; everything else is reported invalid with the
// number of bytes that belong to the bad sequence, so a caller can step over it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

enum class Utf8Status {
    ok,          // a whole character
    invalid,     // not a character: skip `length` bytes (at least 1)
    incomplete,  // a valid start that the bytes given end in the middle of
};

struct Utf8Char {
    Utf8Status status = Utf8Status::invalid;
    // ok: the character's length; invalid: the bytes of the bad sequence (a byte that cannot
    // start a character, or the start up to the byte that breaks it, or a whole overlong or
    // out-of-range form); incomplete: all the bytes given.
    std::size_t length = 0;
    char32_t code = 0;  // the character, when ok
};

// Decodes the character at the start of s, which must not be empty. Leading bytes C2h-DFh
// start two bytes, E0h-EFh three, F0h-F7h four (F5h and above always decode out of range).
Utf8Char decode_utf8(std::string_view s);

// Appends the UTF-8 form of u (at most 10FFFFh).
void append_utf8(std::string& out, char32_t u);

}  // namespace text
