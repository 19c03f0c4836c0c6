// SPDX-License-Identifier: MIT
#include "text/utf8.hpp"

namespace text {

// Decodes and encodes single UTF-8 characters. The decoder takes the sequence length from the lead
// byte, gathers six bits from each continuation byte, and checks the range only once the value is
// whole; append_utf8() does the reverse.
Utf8Char decode_utf8(std::string_view s) {
    const auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) return {Utf8Status::ok, 1, b};
    // C0h and C1h are refused here because they could only start overlong forms.
    const int more = b >= 0xF0 && b < 0xF8   ? 3
                     : b >= 0xE0 && b < 0xF0 ? 2
                     : b >= 0xC2 && b < 0xE0 ? 1
                                             : -1;
    if (more < 0) return {Utf8Status::invalid, 1, 0};
    // Keeps the lead's payload bits: E2h with more = 2 is masked by 0Fh, giving 2.
    char32_t c = b & (0x3F >> more);
    for (int i = 1; i <= more; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (at >= s.size()) return {Utf8Status::incomplete, at, 0};
        const auto cb = static_cast<unsigned char>(s[at]);
        // The breaking byte is not counted, so a caller skipping `at` bytes decodes it next.
        if ((cb & 0xC0) != 0x80) return {Utf8Status::invalid, at, 0};
        c = (c << 6) | (cb & 0x3F);
    }
    const std::size_t n = static_cast<std::size_t>(more) + 1;
    const bool overlong = (more == 2 && c < 0x800) || (more == 3 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {Utf8Status::invalid, n, 0};
    return {Utf8Status::ok, n, c};
}

void append_utf8(std::string& out, char32_t u) {
    char b[4];
    std::size_t n = 0;
    if (u < 0x80) {
        b[n++] = static_cast<char>(u);
    } else {
        // A lead byte marked with the number of continuation bytes, six bits in each of them.
        constexpr unsigned kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
        const int more = u < 0x800 ? 1 : u < 0x10000 ? 2 : 3;
        // U+20AC has more = 2: E0h | 2 gives E2h, then 82h and ACh follow.
        b[n++] = static_cast<char>(kLead[more] | (u >> (6 * more)));
        for (int k = more - 1; k >= 0; --k)
            b[n++] = static_cast<char>(0x80 | ((u >> (6 * k)) & 0x3F));
    }
    out.append(b, n);
}

}  // namespace text
