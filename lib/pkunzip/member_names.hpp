// SPDX-License-Identifier: MIT
// What the extractors (pkunzip and the other formats') make of a member's name: whether it
// can be a file's name, whether a file spec matches it, the host name it is written under.
#pragma once

#include <string>
#include <string_view>

namespace pkunzip {

// Not empty, not "." or "..", no control character.
bool usable_name(std::string_view name);

// A DOS wildcard, or a name matched without regard to case, against a member's file name.
bool spec_matches(const std::string& spec, const std::string& file_name);

// The host name for a code page 437 name: ASCII stays, the rest becomes UTF-8.
std::string cp437_to_host(std::string_view name);

}  // namespace pkunzip
