// SPDX-License-Identifier: MIT
// The control sequences the terminal front end writes, by name: ECMA-48 controls, the DEC
// private modes, and the xterm and kitty extensions. Sequences with numbers that change
// (cursor moves, colours, image commands) are built where they are written, from kCsi.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "frontend/colour.hpp"

namespace frontend::vt {

inline constexpr std::string_view kCsi = "\x1b[";
// String terminator: ends an APC (kitty graphics) or DCS (sixel) string.
inline constexpr std::string_view kSt = "\x1b\\";
// Starts a kitty graphics command (an APC string).
inline constexpr std::string_view kKittyGraphics = "\x1b_G";

// ECMA-48.
inline constexpr std::string_view kSgrReset = "\x1b[0m";                // SGR 0: default pen
inline constexpr std::string_view kCursorHome = "\x1b[H";               // CUP to row 1, column 1
inline constexpr std::string_view kEraseScreen = "\x1b[2J";             // ED 2
inline constexpr std::string_view kEraseToEol = "\x1b[K";               // EL 0
inline constexpr std::string_view kScrollDown = "\x1b[T";               // SD 1
inline constexpr std::string_view kPrimaryDeviceAttributes = "\x1b[c";  // DA1 query

// DEC private modes: set (h) and reset (l).
inline constexpr std::string_view kAutowrapOn = "\x1b[?7h";  // DECAWM
inline constexpr std::string_view kAutowrapOff = "\x1b[?7l";
inline constexpr std::string_view kCursorShow = "\x1b[?25h";  // DECTCEM
inline constexpr std::string_view kCursorHide = "\x1b[?25l";
inline constexpr std::string_view kSixelDisplayOn = "\x1b[?80h";  // DECSDM: no scrolling
inline constexpr std::string_view kSixelDisplayOff = "\x1b[?80l";

// xterm queries, and the numbers their replies start with.
inline constexpr std::string_view kCellSizeQuery = "\x1b[16t";  // reply CSI 6 ; h ; w t
inline constexpr int kCellSizeReply = 6;
inline constexpr std::string_view kTextAreaQuery = "\x1b[14t";  // reply CSI 4 ; h ; w t
inline constexpr int kTextAreaReply = 4;
inline constexpr std::string_view kVersionQuery = "\x1b[>0q";  // XTVERSION: DCS > | name ST
// XTSMGRAPHICS: the largest sixel image, read without a value and with one; the reply is
// CSI ? 2 ; status ; width ; height S, status 0 for success.
inline constexpr std::string_view kSixelGeometryQuery = "\x1b[?2;1S";
inline constexpr std::string_view kSixelGeometryQueryWithValue = "\x1b[?2;1;0S";
inline constexpr int kSixelGeometryItem = 2;
inline constexpr int kGraphicsSuccess = 0;
// The attribute in the primary device attributes reply that says sixel graphics.
inline constexpr int kSixelAttribute = 4;

// The kitty keyboard protocol: ask for the flags in force (reply CSI ? flags u), push
// new flags, and pop them again.
inline constexpr std::string_view kKittyKeysQuery = "\x1b[?u";
inline constexpr std::string_view kKittyKeysPop = "\x1b[<u";
inline std::string kitty_keys_push(int flags) {
    std::string s(kCsi);
    s.push_back('>');
    append_decimal(s, flags);
    s.push_back('u');
    return s;
}

// The parts one after the other.
inline std::string join(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts) s.append(p);
    return s;
}

}  // namespace frontend::vt
