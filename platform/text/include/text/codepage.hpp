// SPDX-License-Identifier: MIT
// The DOS code pages a PC can show: 437 (the PC's own, the default), 850 (Western Europe),
// 852 (Central Europe) and 866 (Cyrillic). Every page shares the lower half 00h-7Fh with
// code page 437, the PC's pictures for the control codes included; the upper half is the
// page's own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace text {

enum class CodePage : std::uint16_t { cp437 = 437, cp850 = 850, cp852 = 852, cp866 = 866 };

inline constexpr std::array<CodePage, 4> kCodePages = {CodePage::cp437, CodePage::cp850,
                                                       CodePage::cp852, CodePage::cp866};

// The code page of that number, if it is one of the above.
std::optional<CodePage> code_page_numbered(long number);

char32_t to_unicode(CodePage page, std::uint8_t byte);

// The UTF-8 form of to_unicode(page, byte), made once.
const std::string& to_utf8(CodePage page, std::uint8_t byte);

namespace detail {
// The characters of 80h-FFh of a page other than 437 (generated at build time).
const std::array<char32_t, 128>* upper_half(CodePage page);
}  // namespace detail

}  // namespace text
