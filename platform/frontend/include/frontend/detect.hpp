// SPDX-License-Identifier: MIT
// What the terminal can show, found out at start-up by one round of queries: images (sixel
// in the device attributes, the kitty graphics protocol), the cell size in pixels, the
// kitty keyboard protocol. The reply reader is pure, so tests feed it bytes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "frontend/image.hpp"

namespace frontend {

// The largest cell, in pixels either way, taken from a terminal: a larger one (a reply or
// a tty size gone wrong) counts as unknown.
inline constexpr int kMaxCellPixels = 256;

struct TerminalReport {
    bool answered = false;        // the device attributes reply came: every reply before it is in
    bool sixel = false;           // the device attributes list sixel graphics (4)
    bool kitty_graphics = false;  // the kitty graphics query was answered OK
    bool kitty_keyboard = false;  // a kitty keyboard flags reply came among the answers
    CellSize cell{};              // the cell size report (CSI 16 t), when answered
    int text_width = 0, text_height = 0;  // the text area in pixels (CSI 14 t), when answered
    int sixel_max_width = 0, sixel_max_height = 0;  // the largest sixel image, when reported
    bool xterm = false;  // the terminal gave its name and version (XTVERSION) as xterm's
};

// The queries, in one write: the kitty graphics query (a 1x1 image it is asked to check,
// not to show), the cell and text area sizes, the largest sixel image, the terminal's name
// and version, and last the primary device attributes, which every terminal answers: its
// reply tells that all the others have come or never will, the kitty keyboard flags query
// written just before them too.
// Inside a terminal multiplexer (`multiplexer`) the kitty graphics query is left out.
std::string terminal_queries(bool multiplexer = false);

// Whether the program runs inside tmux or screen, from TMUX, STY and TERM (each may be null).
bool inside_multiplexer(const char* tmux, const char* sty, const char* term);

// Takes the replies out of what the terminal sends; everything else (keys typed meanwhile)
// is passed on in order. The kitty keyboard reply is noted and passed on too, since the key
// decoder reads it.
class ReplyReader {
  public:
    // Returns true once the device attributes reply has come.
    bool feed(std::string_view bytes, std::string& other);
    // Gives up waiting: a reply cut short is passed on as it is.
    void finish(std::string& other);
    const TerminalReport& report() const { return report_; }

  private:
    void take(std::string_view reply, std::string& other);

    std::string pending_;
    TerminalReport report_;
};

// Writes the queries to fd (a terminal in raw mode) and reads until the device attributes
// reply comes or `timeout` passes. Bytes that are no reply are appended to `typed`.
TerminalReport query_terminal(int fd, std::chrono::milliseconds timeout, std::string& typed,
                              bool multiplexer = false);

// How kelpot shows the graphics screen: KELPOT_GRAPHICS (sixel, kitty, cells; `choice`
// may be null) forces one, otherwise the kitty graphics protocol when the terminal has
// it, else sixel, else cells. The cell size comes from the terminal's report, else from
// the pixel size the terminal gave the tty (`pixel_width` x `pixel_height` over `cols` x
// `rows`, 0 when unknown). Images are given up for cells when the size is unknown (unless
// forced), the 80x25 area would not fit the terminal's largest sixel image, or the cells
// are narrower than 8 pixels (sixel; kitty then gets the PC's pixels to scale itself).
// An unknown value counts as unset.
struct GraphicsChoice {
    ImageProtocol protocol = ImageProtocol::None;
    CellSize cell{};
};
GraphicsChoice choose_graphics(const char* choice, const TerminalReport& report, int cols, int rows,
                               int pixel_width, int pixel_height);

// Whether the queries are worth sending: not when KELPOT_GRAPHICS asks for cells.
bool graphics_queries_wanted(const char* choice);
// The message for a KELPOT_GRAPHICS value that is not known, or for kitty images asked for
// inside a multiplexer (which get cells instead), else empty.
std::string graphics_choice_warning(const char* choice, bool multiplexer = false);

}  // namespace frontend
