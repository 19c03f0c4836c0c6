// SPDX-License-Identifier: MIT
// What the kelpot end-to-end tests share: the PC colours as a 24-bit terminal shows them,
// and the skip when the programs are not built.
#pragma once

#include <gtest/gtest.h>

#include "harness.hpp"
#include "kelpot_driver.hpp"

namespace e2e {

namespace colour {
inline constexpr Rgb black{0, 0, 0}, blue{0, 0, 170}, cyan{0, 170, 170}, dark_grey{85, 85, 85},
    light_green{85, 255, 85}, light_cyan{85, 255, 255}, light_blue{85, 85, 255},
    light_red{255, 85, 85}, yellow{255, 255, 85}, white{255, 255, 255};
}

#define KELPOT_E2E_REQUIRE_BINARIES()                              \
    do {                                                           \
        std::string why_;                                          \
        if (!::e2e::binaries_present(&why_)) GTEST_SKIP() << why_; \
    } while (0)

// The colours of every cell of `text` where it stands on the screen, as "fg/bg" of the first
// cell when all cells agree, or a list when they do not.
inline std::string colours_of(const Terminal& t, std::string_view text) {
    const auto at = t.find_text(text);
    if (!at) return "(\"" + std::string(text) + "\" not on screen)";
    std::string first;
    const int n = static_cast<int>(text.size());  // ASCII texts only
    for (int i = 0; i < n; ++i) {
        const Cell c = t.cell(at->first, at->second + i);
        if (c.ch == U' ') continue;  // a blank shows no foreground
        const std::string s = to_string(c.fg) + "/" + to_string(c.bg);
        if (first.empty())
            first = s;
        else if (s != first)
            return first + " then " + s + " at column " + std::to_string(at->second + i);
    }
    return first;
}

inline std::string fg_bg(Rgb fg, Rgb bg) { return to_string(fg) + "/" + to_string(bg); }

}  // namespace e2e
