// SPDX-License-Identifier: MIT
#include "command/parser.hpp"

namespace command {
namespace {

// Splits a command line into pipeline stages in one pass from left to right. Words and
// redirections collect in the current stage until a '|' or the end of the line closes it. A syntax
// error clears the stages gathered so far, so a failed result never carries half a line, and each
// stage that is returned has at least one word, which run_line relies on when it reads words[0].
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_special(char c) { return c == '<' || c == '>' || c == '|'; }

}  // namespace

ParseResult parse_line(std::string_view line) {
    ParseResult r;
    Stage cur;
    bool any_stage_text = false;  // something other than blanks since the last '|'
    size_t i = 0;
    auto word_at = [&](size_t& k) {
        size_t start = k;
        while (k < line.size() && !is_blank(line[k]) && !is_special(line[k])) ++k;
        return std::string(line.substr(start, k - start));
    };
    while (true) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i >= line.size() || line[i] == '|') {
            if (cur.words.empty()) {
                // An empty line is fine; an empty stage in a pipeline or a stage of
                // redirections alone is not.
                if (i >= line.size() && r.stages.empty() && !any_stage_text) return r;
                r.ok = false;
                r.stages.clear();
                return r;
            }
            r.stages.push_back(std::move(cur));
            cur = Stage{};
            any_stage_text = false;
            if (i >= line.size()) return r;
            ++i;  // the '|'
            if (i >= line.size() || line.find_first_not_of(" \t", i) == std::string_view::npos) {
                r.ok = false;
                r.stages.clear();
                return r;
            }
            continue;
        }
        any_stage_text = true;
        if (line[i] == '<' || line[i] == '>') {
            bool out = line[i] == '>';
            bool append = false;
            ++i;
            if (out && i < line.size() && line[i] == '>') {
                append = true;
                ++i;
            }
            while (i < line.size() && is_blank(line[i])) ++i;
            std::string name = word_at(i);
            if (name.empty()) {
                r.ok = false;
                r.stages.clear();
                return r;
            }
            if (out) {
                // A later redirection replaces an earlier one: "DIR >A >B" keeps only B, and A is
                // never opened.
                cur.output = std::move(name);
                cur.append = append;
            } else {
                cur.input = std::move(name);
            }
            continue;
        }
        // Never empty here: the character at i is neither blank nor special, so each pass moves
        // forward.
        cur.words.push_back(word_at(i));
    }
}

}  // namespace command
