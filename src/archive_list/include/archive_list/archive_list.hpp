// SPDX-License-Identifier: MIT
// The archive list stage: the directory listing, the name list, and the confirmation.
#pragma once

#include <string>

namespace kelpot {

void capture_directory();
void build_name_list();
// true: go on with the extraction; false: the user answered N.
bool confirm_name_list();
void wait_for_key(std::string& answer);

// The base name of a listing line: its first eight characters, blanks trimmed at both ends.
std::string base_name_of(const std::string& listing_line);
// The extension of a listing line: columns 10 to 12, trimmed, in capitals.
std::string listing_extension(const std::string& listing_line);

// The whole list stage, from the directory listing to the confirmation: true when the user
// goes on with the extraction, false when the answer was N.
bool archive_list_stage();

}  // namespace kelpot
