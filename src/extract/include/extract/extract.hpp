// SPDX-License-Identifier: MIT
// The extraction stage: every listed archive's FILE_ID.DIZ extracted, shown and stored
// under the archive's base name; a placeholder and a log line for those without one.
#pragma once

#include <string>

namespace kelpot {

void extract_descriptions();
// Run by the error trap for Error::file_not_found.
void write_missing_description();
void show_closing_report();

}  // namespace kelpot
