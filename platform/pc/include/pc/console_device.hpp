// SPDX-License-Identifier: MIT
// DOS's console device: what becomes of the bytes that programs write to the screen through
// DOS (TYPE, a command's output). Without a driver loaded they go to the BIOS teletype; with
// ANSI.SYS loaded its escape sequences move the cursor, set colours and erase, and the text
// is written in the colours they set. The program's own screen output goes to the display
// directly (the video BIOS) and never through here.
#pragma once

#include <array>
#include <cstdint>

#include "pc/display.hpp"

namespace pc {

class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;
    // One byte at the display's cursor. `graphics_fg` is the colour of a glyph drawn on the
    // graphics screen.
    virtual void write(Display& display, std::uint8_t byte, std::uint8_t graphics_fg) = 0;
    // A program has ended: what it left unfinished is not continued by the next one.
    virtual void program_ended() {}
};

// No driver: every byte through the BIOS teletype (Display::teletype).
class BiosConsole final : public ConsoleDevice {
  public:
    void write(Display& display, std::uint8_t byte, std::uint8_t graphics_fg) override {
        display.teletype(byte, graphics_fg);
    }
};

// The ANSI.SYS console driver. Understood: ESC [ ... with
//   m      colours: 0 all off (grey on black), 1 bright, 4 underline (blue, as the colour
//          adapters show the monochrome underline attribute), 5 blink, 7 reverse, 8 hidden,
//          30-37 foreground, 40-47 background (in the ANSI order: black, red, green,
//          yellow, blue, magenta, cyan, white); other numbers are ignored;
//   H f    cursor to row;column (1-based, missing or 0: 1, beyond the screen: its edge);
//   A B C D  cursor up, down, forward, back (missing or 0: 1), stopping at the edges;
//   s u    save and restore the cursor position;
//   2J     erase the screen in the current colours and home the cursor;
//   K      erase from the cursor to the end of its row;
//   =7h ?7h / =7l ?7l   wrap at the end of a row on (the default) / off (the last column
//          is written over).
// Any other complete sequence is swallowed, as ANSI.SYS ignored what it did not know
// (key reassignment, ESC [ ... p with quoted strings, among them: a description never
// changes what a key types). An ESC not followed by '[' is shown as its glyph, and a byte
// that cannot belong to a sequence (a control code, a character above 7Eh) ends it
// unfinished and is then written as any other byte. The driver's state (colours, saved
// position, wrap) lasts from one program to the next, as a resident driver's does; only a
// sequence a program left unfinished (a truncated file) is dropped when it ends, so that it
// cannot swallow the start of the next program's output.
//
// Text is written in the driver's colours; CR, LF, BS, BEL and TAB act as on the teletype;
// a line feed on the last row scrolls the whole screen, the new row in the current colours.
// The wrap is immediate, as the BIOS does it: after the 80th character of a row the cursor
// stands in the first column of the next. On the graphics screen glyphs are drawn in
// `graphics_fg` and erased cells become pixel value 0.
class AnsiConsole final : public ConsoleDevice {
  public:
    void write(Display& display, std::uint8_t byte, std::uint8_t graphics_fg) override;
    void program_ended() override { state_ = State::Ground; }

    // The attribute text is written in now.
    std::uint8_t attribute() const;

  private:
    enum class State : std::uint8_t { Ground, Escape, Csi, Quoted };
    static constexpr int kMaxParams = 16;
    static constexpr int kMaxValue = 9999;

    void put(Display& d, std::uint8_t byte, std::uint8_t graphics_fg);
    void glyph(Display& d, std::uint8_t ch, std::uint8_t graphics_fg);
    void line_feed(Display& d);
    void dispatch(Display& d, std::uint8_t final_byte);
    void select_rendition();
    void erase(Display& d, int row, int col_from, int col_to);
    int param(int i, int missing) const;

    State state_ = State::Ground;
    std::array<int, kMaxParams> params_{};
    int count_ = 0;              // parameters begun
    bool has_digit_ = false;     // the current parameter has a digit
    std::uint8_t marker_ = 0;    // '?' or '=' before the parameters, else 0
    std::uint8_t quote_ = 0;     // the quote that ends a quoted string
    bool intermediate_ = false;  // a byte of the parameter range out of its place

    // Colours: base colours 0-7 in the PC's order, and the attribute bits on top.
    std::uint8_t fg_ = 7, bg_ = 0;
    bool bright_ = false, underline_ = false, blink_ = false, reverse_ = false, hidden_ = false;

    bool wrap_ = true;
    int saved_row_ = 0, saved_col_ = 0;
};

}  // namespace pc
