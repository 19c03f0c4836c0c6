#include "text/utf8.hpp"

namespace text {

Utf8Char decode_utf8(std::string_view s) {
    const auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) return {Utf8Status::ok, 1, b};
    const int more = b >= 0xF0 && b < 0xF8   ? 3
                     : b >= 0xE0 && b < 0xF0 ? 2
                     : b >= 0xC2 && b < 0xE0 ? 1
                                             : -1;
    if (more < 0) return {Utf8Status::invalid, 1, 0};
    char32_t c = b & (0x3F >> more);
    for (int i = 1; i <= more; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (at >= s.size()) return {Utf8Status::incomplete, at, 0};
        const auto cb = static_cast<unsigned char>(s[at]);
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

}  // namespace text
