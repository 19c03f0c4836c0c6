// SPDX-License-Identifier: MIT
// The bundled interpreter's command-line parser: any line parses or is refused without
// harm, and what it gives holds together: no stage without a command, no empty word or
// file name, and no word that still holds a character the parser gives a meaning to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "command/parser.hpp"

namespace {

bool plain(const std::string& w) {
    return !w.empty() && w.find_first_of(" \t<>|") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const command::ParseResult r = command::parse_line(line);
    if (!r.ok) return 0;
    for (const command::Stage& s : r.stages) {
        if (s.words.empty()) std::abort();
        for (const std::string& w : s.words)
            if (!plain(w)) std::abort();
        if (s.input && !plain(*s.input)) std::abort();
        if (s.output && !plain(*s.output)) std::abort();
        if (s.append && !s.output) std::abort();
    }
    // Written out again from what was parsed, the line parses to the same stages.
    std::string rebuilt;
    for (const command::Stage& s : r.stages) {
        if (!rebuilt.empty()) rebuilt += " | ";
        for (const std::string& w : s.words) rebuilt += w + " ";
        if (s.input) rebuilt += "< " + *s.input + " ";
        if (s.output) rebuilt += (s.append ? ">> " : "> ") + *s.output;
    }
    const command::ParseResult again = command::parse_line(rebuilt);
    if (!again.ok || again.stages.size() != r.stages.size()) std::abort();
    for (std::size_t i = 0; i < r.stages.size(); ++i) {
        const command::Stage &a = r.stages[i], &b = again.stages[i];
        if (a.words != b.words || a.input != b.input || a.output != b.output ||
            a.append != b.append)
            std::abort();
    }
    return 0;
}
