// SPDX-License-Identifier: MIT
// One command line as a pipeline of stages with redirections. Only blanks, tabs, '<', '>',
// ">>" and '|' mean anything; '&', ';', '%', quotes and backquotes are ordinary characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace command {

struct Stage {
    std::vector<std::string> words;     // the command name, then its arguments
    std::optional<std::string> input;   // "< FILE"
    std::optional<std::string> output;  // "> FILE" or ">> FILE"
    bool append = false;                // output came from ">>"
};

struct ParseResult {
    std::vector<Stage> stages;  // empty for an empty line
    bool ok = true;             // false: a syntax error (empty stage, redirection without a name)
};

ParseResult parse_line(std::string_view line);

}  // namespace command
