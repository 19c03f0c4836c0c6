// SPDX-License-Identifier: MIT
// Program entry: start-up, banner and help.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kelpot {

// The normalised command line: leading blanks skipped, cut at the first CR or NUL, ASCII
// letters upper-cased.
std::string normalise_command_line(std::string_view tail);

// The command tail as DOS would hand it over, rebuilt from argv: each argument after a blank.
std::string command_tail(int argc, char** argv);

// Start-up steps 1 to 5: the console, the keyboard hook, the error trap and the Esc trap.
void start_up_traps();

// Runs the whole script: start-up, then the help text or `next_stage` (the archive list
// stage, the extraction and the closing stage). Never returns normally: every way out throws
// ProgramEnd.
[[noreturn]] void run_program(std::string_view tail, const std::function<void()>& next_stage);

}  // namespace kelpot
