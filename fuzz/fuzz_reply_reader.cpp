// SPDX-License-Identifier: MIT
// The terminal reply reader, differentially: the same bytes fed whole and fed in reads of
// one size (the first byte's choice, 1 to 17) give the same report and pass on the same
// bytes; the report then goes through the graphics choice, where its sizes are multiplied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frontend/detect.hpp"

namespace {

struct Reading {
    frontend::TerminalReport report;
    std::string passed_on;
};

Reading read_in(std::string_view bytes, std::size_t piece) {
    frontend::ReplyReader r;
    Reading out;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        r.feed(bytes.substr(at, piece), out.passed_on);
    r.finish(out.passed_on);
    out.report = r.report();
    return out;
}

bool same(const frontend::TerminalReport& a, const frontend::TerminalReport& b) {
    return a.answered == b.answered && a.sixel == b.sixel && a.kitty_graphics == b.kitty_graphics &&
           a.kitty_keyboard == b.kitty_keyboard && a.cell == b.cell &&
           a.text_width == b.text_width && a.text_height == b.text_height &&
           a.sixel_max_width == b.sixel_max_width && a.sixel_max_height == b.sixel_max_height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = data[0] % 17 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const Reading whole = read_in(bytes, bytes.size() + 1);
    const Reading cut = read_in(bytes, piece);
    if (!same(whole.report, cut.report) || whole.passed_on != cut.passed_on) std::abort();
    // Nothing is made up: the bytes passed on are at most those that came.
    if (whole.passed_on.size() > bytes.size()) std::abort();
    for (const char* choice : {static_cast<const char*>(nullptr), "sixel", "kitty"}) {
        const auto g =
            frontend::choose_graphics(choice, whole.report, 80, 25, data[0] * 257, data[0] * 101);
        if (g.cell.known() &&
            (g.cell.width > frontend::kMaxCellPixels || g.cell.height > frontend::kMaxCellPixels))
            std::abort();
    }
    return 0;
}
