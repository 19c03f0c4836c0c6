// SPDX-License-Identifier: MIT
#include "text/codepage.hpp"

#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace text {

// Turns code page bytes into Unicode and UTF-8. Bytes below 80h and all of page 437 go through the
// cp437 functions; the other pages index their own upper half, and to_utf8() caches the results.
std::optional<CodePage> code_page_numbered(long number) {
    for (CodePage page : kCodePages)
        if (static_cast<long>(page) == number) return page;
    return std::nullopt;
}

char32_t to_unicode(CodePage page, std::uint8_t byte) {
    if (byte < 0x80 || page == CodePage::cp437) return cp437_to_unicode(byte);
    return (*detail::upper_half(page))[byte - 0x80];
}

const std::string& to_utf8(CodePage page, std::uint8_t byte) {
    if (page == CodePage::cp437) return cp437_utf8(byte);
    // Filled once, on the first call for a page other than 437; the returned references stay valid
    // until the program's static objects are destroyed.
    static const std::array<std::array<std::string, 256>, kCodePages.size()> tables = [] {
        std::array<std::array<std::string, 256>, kCodePages.size()> t;
        for (std::size_t p = 0; p < kCodePages.size(); ++p)
            for (int c = 0; c < 256; ++c)
                append_utf8(t[p][static_cast<std::size_t>(c)],
                            to_unicode(kCodePages[p], static_cast<std::uint8_t>(c)));
        return t;
    }();
    for (std::size_t p = 0; p < kCodePages.size(); ++p)
        if (kCodePages[p] == page) return tables[p][byte];
    // Reached only for a page not in kCodePages.
    return cp437_utf8(byte);
}

}  // namespace text
