// SPDX-License-Identifier: MIT
// Whether a terminal can address the cursor, from its compiled terminfo entry: the screen is
// drawn by cursor positioning, so a terminal without it (TERM=dumb, a printing terminal, an
// editor's shell buffer) gets the transcript of lines instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frontend {

// From a compiled terminfo entry (the legacy or the 32-bit number format): whether it has
// cursor_address (cup). Nothing when the bytes are not such an entry.
std::optional<bool> terminfo_has_cursor_address(std::string_view entry);

// From a compiled terminfo entry: whether it has back_color_erase (bce), so that erasing
// fills with the current background colour. Nothing when the bytes are not such an entry.
std::optional<bool> terminfo_has_back_colour_erase(std::string_view entry);

// The files that may hold TERM's entry, in the order the terminfo library looks: $TERMINFO,
// ~/.terminfo, $TERMINFO_DIRS (an empty element: the system folders), then /etc/terminfo,
// /lib/terminfo and /usr/share/terminfo; under each the first letter's folder, or its
// hexadecimal code.
std::vector<std::string> terminfo_candidates(std::string_view term);

// TERM unset, empty or "dumb": no. A TERM whose entry is found: what it says. A TERM with no
// entry to be found: taken for an ordinary terminal that addresses the cursor.
bool addresses_cursor(const char* term);

// Whether the terminal erases in the current background colour: its entry says bce, or it
// runs inside tmux (TMUX set), which does though its entries do not say so. No entry: no.
bool erases_in_colour(const char* term);

}  // namespace frontend
