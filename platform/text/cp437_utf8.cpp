// SPDX-License-Identifier: MIT
// Apart from the table, so that a program that never shows code page 437 text on a terminal
// links none of it.
#include <array>

#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace text {

const std::string& cp437_utf8(std::uint8_t byte) {
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> t;
        for (int c = 0; c < 256; ++c)
            append_utf8(t[static_cast<std::size_t>(c)],
                        cp437_to_unicode(static_cast<std::uint8_t>(c)));
        return t;
    }();
    return table[byte];
}

}  // namespace text
