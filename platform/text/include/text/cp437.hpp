// SPDX-License-Identifier: MIT
// Code page 437, the PC's character set, as Unicode: the one table behind the PC font, the
// screen, the transcript and file names. Every byte has a character: the PC's graphic
// characters for the control codes 01h-1Fh (U+263A ☺, U+263B ☻, U+2665 ♥ ...) and 7Fh
// (U+2302 ⌂), a blank for 00h, the no-break space for FFh; so no byte shown through it can
// reach a terminal as a control code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace text {

char32_t cp437_to_unicode(std::uint8_t byte);

// The byte showing character u, if code page 437 has it: printable ASCII is itself (a blank
// is 20h, never 00h), the control-code pictures give 01h-1Fh and 7Fh, the no-break space FFh.
std::optional<std::uint8_t> unicode_to_cp437(char32_t u);

// The UTF-8 form of cp437_to_unicode(byte), made once.
const std::string& cp437_utf8(std::uint8_t byte);

}  // namespace text
