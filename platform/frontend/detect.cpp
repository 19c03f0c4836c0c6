// SPDX-License-Identifier: MIT
#include "frontend/detect.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "frontend/vt.hpp"
#include "posix/io.hpp"

namespace frontend {

namespace {

constexpr char kEsc = '\x1b';
// The id of the kitty graphics query's image, so its reply can be told from another's.
constexpr std::string_view kKittyQueryId = "31";
// A reply longer than this is no reply of ours.
constexpr std::size_t kMaxReply = 256;
// The largest number a reply of ours holds (pixel sizes: the tty's own fields are 16 bits).
// A larger one is no size at all.
constexpr int kMaxNumber = 65535;

// The numbers between the semicolons; -1 for one that is missing, malformed or too large.
std::vector<int> numbers(std::string_view s) {
    std::vector<int> out;
    std::size_t at = 0;
    while (at <= s.size()) {
        const std::size_t end = std::min(s.find(';', at), s.size());
        int v = -1;
        const auto r = std::from_chars(s.data() + at, s.data() + end, v);
        if (r.ec != std::errc{} || v > kMaxNumber) v = -1;
        out.push_back(v);
        at = end + 1;
    }
    return out;
}

// A cell size a terminal can have; anything else is taken for no answer.
bool plausible(CellSize cell) {
    return cell.known() && cell.width <= kMaxCellPixels && cell.height <= kMaxCellPixels;
}

// The length of the escape sequence at the start of s (which begins with ESC), 0 when it
// is incomplete, or nullopt when it is no sequence the reader knows the end of (a key, or
// junk): CSI ... final byte, and the string sequences ESC _ ... ST and ESC P ... ST.
std::optional<std::size_t> sequence_length(std::string_view s) {
    if (s.size() < 2) return 0;
    if (s[1] == '[') {
        for (std::size_t i = 2; i < s.size() && i < kMaxReply; ++i) {
            const auto b = static_cast<unsigned char>(s[i]);
            if (b >= 0x40 && b <= 0x7E) return i + 1;
            if (b < 0x20 || b > 0x3F) return std::nullopt;
        }
        return s.size() >= kMaxReply ? std::nullopt : std::optional<std::size_t>(0);
    }
    if (s[1] == '_' || s[1] == 'P') {
        // The terminator is looked for within the bound alone, so that a string is taken or
        // refused the same way whether its end came in this read or comes in a later one.
        const std::size_t st = s.substr(0, kMaxReply).find(vt::kSt, 2);
        if (st != std::string_view::npos) return st + 2;
        return s.size() >= kMaxReply ? std::nullopt : std::optional<std::size_t>(0);
    }
    return std::nullopt;
}

}  // namespace

std::string terminal_queries(bool multiplexer) {
    std::string q;
    // Kitty graphics: a 1x1 RGB image to be checked (a=q), never stored or shown. A
    // multiplexer passes no such string on: tmux and screen take it for the window's title.
    if (!multiplexer)
        q.append(vt::kKittyGraphics)
            .append("i=")
            .append(kKittyQueryId)
            .append(",s=1,v=1,a=q,t=d,f=24;AAAA")
            .append(vt::kSt);
    q.append(vt::kCellSizeQuery);  // cell size in pixels: CSI 6 ; height ; width t
    q.append(vt::kTextAreaQuery);  // text area in pixels: CSI 4 ; height ; width t
    // Largest sixel image: CSI ? 2 ; 0 ; width ; height S. Asked in both forms, since some
    // terminals answer only the one without a value and xterm only the one with it.
    q.append(vt::kSixelGeometryQuery).append(vt::kSixelGeometryQueryWithValue);
    q.append(vt::kVersionQuery);
    q.append(vt::kPrimaryDeviceAttributes);  // reply CSI ? class ; attributes c
    return q;
}

bool inside_multiplexer(const char* tmux, const char* sty, const char* term) {
    const std::string_view t = term ? term : "";
    return (tmux && *tmux) || (sty && *sty) || t.starts_with("screen") || t.starts_with("tmux");
}

void ReplyReader::take(std::string_view r, std::string& other) {
    // r is a whole CSI, APC or DCS sequence.
    if (r[1] == 'P') {
        const std::string_view body = r.substr(2, r.size() - 4);
        if (body.substr(0, 2) == ">|") {
            report_.xterm = body.substr(2, 6) == "XTerm(";
            return;
        }
        other.append(r);
        return;
    }
    if (r[1] == '_') {
        const std::string_view body = r.substr(2, r.size() - 4);
        const std::string prefix = "Gi=" + std::string(kKittyQueryId) + ";";
        if (body.substr(0, prefix.size()) == prefix) {
            report_.kitty_graphics = body.substr(prefix.size(), 2) == "OK";
            return;
        }
        if (!body.empty() && body[0] == 'G') return;  // another graphics reply: nothing to do
        other.append(r);
        return;
    }
    const char final = r.back();
    std::string_view params = r.substr(2, r.size() - 3);
    const bool priv = !params.empty() && params[0] == '?';
    if (priv) params.remove_prefix(1);
    if (priv && final == 'c') {
        const auto v = numbers(params);
        // The first number is the terminal's class; the attributes follow it.
        for (std::size_t i = 1; i < v.size(); ++i)
            if (v[i] == vt::kSixelAttribute) report_.sixel = true;
        report_.answered = true;
        return;
    }
    if (priv && final == 'S') {
        const auto v = numbers(params);
        if (v.size() >= 4 && v[0] == vt::kSixelGeometryItem && v[1] == vt::kGraphicsSuccess) {
            report_.sixel_max_width = v[2];
            report_.sixel_max_height = v[3];
        }
        return;
    }
    if (!priv && final == 't') {
        const auto v = numbers(params);
        if (v.size() >= 3 && v[0] == vt::kCellSizeReply && plausible(CellSize{v[2], v[1]}))
            report_.cell = CellSize{v[2], v[1]};
        if (v.size() >= 3 && v[0] == vt::kTextAreaReply && v[1] > 0 && v[2] > 0) {
            report_.text_height = v[1];
            report_.text_width = v[2];
        }
        return;
    }
    if (priv && final == 'u') report_.kitty_keyboard = true;  // and the key decoder reads it too
    other.append(r);
}

bool ReplyReader::feed(std::string_view bytes, std::string& other) {
    pending_.append(bytes);
    std::size_t at = 0;
    while (at < pending_.size() && !report_.answered) {
        const std::string_view s = std::string_view(pending_).substr(at);
        if (s[0] != kEsc) {
            const std::size_t esc = s.find(kEsc);
            const std::size_t n = esc == std::string_view::npos ? s.size() : esc;
            other.append(s.substr(0, n));
            at += n;
            continue;
        }
        const auto len = sequence_length(s);
        if (!len) {  // an escape that starts no reply: pass the ESC on, look again after it
            other.push_back(kEsc);
            ++at;
            continue;
        }
        if (*len == 0) break;  // wait for the rest
        take(s.substr(0, *len), other);
        at += *len;
    }
    if (report_.answered) {
        // Whatever follows the last reply is typed input.
        other.append(pending_, at, std::string::npos);
        pending_.clear();
    } else {
        pending_.erase(0, at);
    }
    return report_.answered;
}

void ReplyReader::finish(std::string& other) {
    other.append(pending_);
    pending_.clear();
}

TerminalReport query_terminal(int fd, std::chrono::milliseconds timeout, std::string& typed,
                              bool multiplexer) {
    ReplyReader reader;
    const std::string q = terminal_queries(multiplexer);
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    auto left_ms = [&] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsed =
            (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
        return static_cast<int>(std::max(0L, static_cast<long>(timeout.count()) - elapsed));
    };
    // A terminal that takes no output in time gives no answers either: nothing to wait for.
    if (!posix::write_all_within(fd, q, static_cast<int>(timeout.count())).ok())
        return reader.report();
    char buf[512];
    for (;;) {
        const int ms = left_ms();
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) break;
        if (reader.feed(std::string_view(buf, static_cast<std::size_t>(r)), typed))
            return reader.report();
        if (ms == 0) break;
    }
    reader.finish(typed);
    return reader.report();
}

bool graphics_queries_wanted(const char* choice) {
    return !(choice && std::strcmp(choice, "cells") == 0);
}

std::string graphics_choice_warning(const char* choice, bool multiplexer) {
    const std::string_view c = choice ? choice : "";
    if (c == "kitty" && multiplexer)
        return "kelpot: KELPOT_GRAPHICS=kitty: tmux and screen pass no kitty images on; using "
               "cells";
    if (c.empty() || c == "sixel" || c == "kitty" || c == "cells") return {};
    return "kelpot: KELPOT_GRAPHICS=" + std::string(c) +
           " is not known (sixel, kitty, cells); using what the terminal shows";
}

GraphicsChoice choose_graphics(const char* choice, const TerminalReport& report, int cols, int rows,
                               int pixel_width, int pixel_height) {
    GraphicsChoice g;
    CellSize cell = report.cell;
    if (!plausible(cell) && pixel_width > 0 && pixel_height > 0 && cols > 0 && rows > 0)
        cell = CellSize{pixel_width / cols, pixel_height / rows};
    if (!plausible(cell) && report.text_width > 0 && report.text_height > 0 && cols > 0 && rows > 0)
        cell = CellSize{report.text_width / cols, report.text_height / rows};
    // An absurd size is refused, not multiplied out to the screen's.
    if (!plausible(cell)) cell = CellSize{};
    g.cell = cell;

    std::string_view want = choice ? choice : "";
    if (want == "cells") return g;
    if (want == "sixel") {
        g.protocol = ImageProtocol::Sixel;
        if (!g.cell.known()) g.cell = CellSize{pc::kCellWidth, pc::kCellHeight};
        return g;
    }
    if (want == "kitty") {
        g.protocol = ImageProtocol::Kitty;
        return g;
    }
    if (report.kitty_graphics) {
        g.protocol = ImageProtocol::Kitty;
        // Cells narrower than the PC's 8 pixels would drop whole columns of the letters:
        // the terminal gets the PC's own pixels and scales them to its cells itself.
        if (cell.known() && cell.width < pc::kCellWidth) g.cell = CellSize{};
        return g;
    }
    // Sixel images are scaled here, by the nearest pixel, which cells narrower than 8 pixels
    // would garble the names with: those terminals get the cell picture.
    if (report.sixel && cell.known() && cell.width >= pc::kCellWidth) {
        const bool fits =
            report.sixel_max_width <= 0 || (pc::kCols * cell.width <= report.sixel_max_width &&
                                            pc::kRows * cell.height <= report.sixel_max_height);
        if (fits) g.protocol = ImageProtocol::Sixel;
    }
    return g;
}

}  // namespace frontend
