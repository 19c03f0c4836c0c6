// Code page 437, the PC character set, as Unicode. Text stays code page 437 bytes on disk and
// in the emulated display; only the terminal converts, one cell at a time.
#pragma once

#include <cstdint>
#include <optional>

namespace dos {

// The character the PC shows for a code page 437 byte: the graphic characters for 01h-1Fh
// (U+263A ☺, U+263B ☻, U+2665 ♥ ...) and 7Fh (U+2302 ⌂), a blank for 00h.
char32_t cp437_to_unicode(std::uint8_t byte);

// The code page 437 byte showing this character, if there is one. 20h is returned for a
// blank (not 00h); the graphic characters of 01h-1Fh and 7Fh map back to those bytes.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

}  // namespace dos
