// Code page 437 as the terminal shows it: every byte as its Unicode character (the PC's
// graphic characters for the control codes included), and typed Unicode back to CP437.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace frontend {

// The UTF-8 form of the character the PC shows for byte ch (01h is U+263A, 00h a space).
// Never a control character, so no byte can reach a terminal as a control sequence.
const std::string& cp437_utf8(std::uint8_t ch);

// The code page 437 byte showing Unicode character u; none for characters the code page
// lacks. Printable ASCII maps to itself; the control-code glyphs (U+263A and so on) map to
// their bytes 01h-1Fh, 7Fh.
std::optional<std::uint8_t> unicode_to_cp437(char32_t u);

// Appends the UTF-8 encoding of u.
void append_utf8(std::string& out, char32_t u);

}  // namespace frontend
