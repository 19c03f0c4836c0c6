#include "frontend/cp437.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "pc/font.hpp"

namespace frontend {

void append_utf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (u >> 6)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (u >> 12)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (u >> 18)));
        out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

const std::string& cp437_utf8(std::uint8_t ch) {
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> t;
        for (int c = 0; c < 256; ++c)
            append_utf8(t[static_cast<std::size_t>(c)],
                        pc::glyph_unicode(static_cast<std::uint8_t>(c)));
        return t;
    }();
    return table[ch];
}

std::optional<std::uint8_t> unicode_to_cp437(char32_t u) { return pc::unicode_glyph(u); }

}  // namespace frontend
