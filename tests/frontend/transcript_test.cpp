// SPDX-License-Identifier: MIT
// The transcript of lines that stands in for a drawn screen, the terminal's cursor
// addressing read from terminfo, and drawing without colour.
#include "frontend/transcript.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/colour.hpp"
#include "frontend/render.hpp"
#include "frontend/terminfo.hpp"
#include "pc/console_device.hpp"
#include "pc/display.hpp"

namespace {

using frontend::Transcript;

// What the console does, on a display that tells a transcript.
struct Printer {
    // Connected in the constructor body, when both d and t exist. The display is given t's
    // address, so a Printer is used in place and t has to outlive the printing.
    Printer() { d.set_print_sink(&t); }
    // Text at a 1-based position, as the console's put_text writes it.
    void at(int row, int col, std::string_view text) {
        // Cells are set directly, so nothing here wraps or obeys control characters. Positions
        // become 0-based: at(1, 1, "KELPOT") fills row 0, columns 0 to 5.
        for (char c : text)
            d.set_cell(row - 1, col++ - 1, pc::Cell{static_cast<std::uint8_t>(c), 7});
    }
    void line_end() { d.mark_line_end(); }
    // Unlike at(), this goes through the teletype, where CR, LF, tab, backspace and the wrap at
    // column 80 take effect.
    void child(std::string_view bytes) {
        for (char c : bytes) d.teletype(static_cast<std::uint8_t>(c), 7);
    }
    // Returns only what no earlier take handed out. With partial set, the line still being printed
    // is included, without a line end.
    std::string take(bool partial = false) {
        std::string out;
        t.take(out, partial);
        return out;
    }
    pc::Display d;
    Transcript t;
};

// Each case prints on a fresh Printer, finishes the transcript and compares everything taken with
// the wanted text, which is UTF-8 where code page 437 was printed.
TEST(Transcript, LinesAsPrinted) {
    struct Case {
        const char* name;
        std::function<void(Printer&)> print;
        std::string want;
    };
    const Case cases[] = {
        {"a line and an empty one",
         [](Printer& p) {
             p.at(1, 1, "KELPOT");
             p.line_end();
             p.line_end();
         },
         "KELPOT\n\n"},
        {"leading blanks written are kept, trailing ones dropped",
         [](Printer& p) {
             p.at(6, 1, "        Make sure   ");
             p.line_end();
         },
         "        Make sure\n"},
        {"text placed in a row starts its own line without the blanks before it",
         [](Printer& p) {
             // Rows 10, 3 and 5 come out in the order of printing, not from top to bottom. No line
             // end is given: moving to another row ends the line before.
             p.at(10, 20, "Execution cancelled");
             p.at(3, 5, "Verify");
             p.at(5, 7, "A.ZIP");
         },
         "Execution cancelled\nVerify\nA.ZIP\n"},
        {"blanks placed inside a row erase and are left out",
         [](Printer& p) {
             // The line end after these blanks gives no empty line either, because they start at
             // column 40. A row of blanks a command prints from the first column does give one.
             p.at(5, 40, "            ");
             p.line_end();
             p.at(6, 32, "A.ZIP");
             p.line_end();
         },
         "A.ZIP\n"},
        {"pieces of one row join, gaps become blanks",
         [](Printer& p) {
             // This piece is 25 characters long, so the "A" at column 26 follows directly. The
             // next piece starts at column 30, and columns 27 to 29 become the three blanks.
             p.at(24, 1, "Renaming: FILE_ID.DIZ to ");
             p.at(24, 26, "A");
             p.at(24, 30, ".DIZ");
             p.line_end();
         },
         "Renaming: FILE_ID.DIZ to A   .DIZ\n"},
        {"writing over the current line replaces, as on the screen",
         [](Printer& p) { p.child("old text\rnew\r\n"); }, "new text\n"},
        {"a command's line ends, tabs and code page 437",
         [](Printer& p) { p.child("\xC9\xCD\xBB\x01\tx\r\n\r\nlast"); }, "╔═╗☺    x\n\nlast\n"},
        {"a cleared screen ends the line",
         [](Printer& p) {
             // "before" fills columns 1 to 6 and "after" starts at 7, so without the clearing
             // between them the two would join into one line.
             p.at(1, 1, "before");
             p.d.clear_rows(0, 24, 7);
             p.at(1, 7, "after");
         },
         "before\nafter\n"},
        {"a command's line of blanks is an empty line, as description art has them",
         [](Printer& p) { p.child("\xDB\xDB art\r\n        \r\n\xDB\xDB\r\n"); }, "██ art\n\n██\n"},
        {"trailing blanks as the screen shows them: space, 0 and 0xFF",
         [](Printer& p) {
             // The length is given because the text contains NULs, and 11 takes in the literal's
             // own terminator as one more. The literal is split after \xFF because the b would
             // otherwise be read as another hex digit. The first 0xFF has a letter after it and
             // stays, as U+00A0.
             p.at(3, 1,
                  std::string("a\xFF"
                              "b \xFF\0\xFF  \0",
                              11));
             p.line_end();
         },
         "a\u00A0b\n"},
        {"a line longer than the row is one line, whole",
         [](Printer& p) { p.child(std::string(80, 'x') + "yz\r\n"); },
         std::string(80, 'x') + "yz\n"},
        {"a long line on the bottom row, which scrolls at every wrap, blanks and all",
         [](Printer& p) {
             // Row 24, counted from 0, is the bottom one. 395 letters and the five characters "  b
             // c" make 400, exactly five rows, so the line end comes just after a full row and
             // must not add an empty line.
             p.d.set_cursor(24, 0);
             p.child(std::string(395, 'a') + "  b c\r\nnext\r\n");
         },
         std::string(395, 'a') + "  b c\nnext\n"},
        {"exactly a row long, then a line end: one line, no empty one",
         [](Printer& p) { p.child(std::string(80, 'x') + "\r\nnext\r\n"); },
         std::string(80, 'x') + "\nnext\n"},
        {"a long line through ANSI.SYS on the bottom row, whole as well",
         [](Printer& p) {
             // The bytes reach the display through the ANSI interpreter, so the colour sequence
             // before the "b" must leave no trace in the text and must not break the line.
             pc::AnsiConsole ansi;
             p.d.set_cursor(24, 0);
             for (char c : std::string(200, 'a') + "\x1b[1mb\r\n")
                 ansi.write(p.d, static_cast<std::uint8_t>(c), 7);
         },
         std::string(200, 'a') + "b\n"},
        {"a wrap that ends the output still ends its line",
         [](Printer& p) { p.child(std::string(85, 'x')); }, std::string(85, 'x') + "\n"},
    };
    for (const Case& c : cases) {
        Printer p;
        c.print(p);
        // Ends a line still open, such as "last" above, so that the plain take() returns it. A
        // line already ended gets no second end.
        p.t.finish();
        EXPECT_EQ(p.take(), c.want) << c.name;
    }
}

TEST(Transcript, APromptShowsWhileItWaitsAndWhatIsShownStays) {
    Printer p;
    p.child("-- More --");
    EXPECT_EQ(p.take(true), "-- More --");
    p.child(" y");  // continues the line
    EXPECT_EQ(p.take(true), " y");
    p.child("\rX");  // over what was shown: a new line, the old one stands
    p.line_end();
    // The leading line end closes "-- More -- y", which was already handed out and can't be taken
    // back; only then does the X follow.
    EXPECT_EQ(p.take(), "\nX\n");
    // Nothing is handed out twice.
    EXPECT_EQ(p.take(true), "");
}

// A character written over the last column handed out (a command stepping back over what
// it printed) is kept: it starts a line of its own.
TEST(Transcript, AWriteOverTheLastColumnShownIsKept) {
    Printer p;
    p.child("Are you sure (Y/N)?");
    EXPECT_EQ(p.take(true), "Are you sure (Y/N)?");
    // The backspace returns to the "?" in the 19th column, the last one shown, and the Y
    // overwrites it. Without the backspace the Y would simply continue the line.
    p.child("\bY");
    p.line_end();
    EXPECT_EQ(p.take(), "\nY\n");
}

// A terminal in raw mode does not turn LF into CR LF, so the transcript takes its line end as an
// argument. The glyph is fed in directly here, with no display.
TEST(Transcript, LineEndsForARawTerminal) {
    Transcript t("\r\n");
    t.glyph(0, 0, 'a');
    t.line_end();
    std::string out;
    t.take(out, false);
    EXPECT_EQ(out, "a\r\n");
}

// --- terminfo

// A compiled entry with the given numbers format and string capabilities (offset -1:
// absent), and the booleans given (bw and am by default).
std::string entry(bool wide, int strings, int cup_offset,
                  const std::string& booleans = std::string("\1\0", 2)) {
    std::string b;
    // Little-endian, as terminfo stores its numbers: -1 becomes FF FF (absent) and -2 becomes FE
    // FF (cancelled).
    auto put16 = [&b](int v) {
        b.push_back(static_cast<char>(v & 0xFF));
        b.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    const std::string names = "test|a test terminal";  // 20 bytes + NUL: odd with 2 booleans
    // The magic number tells the width of the numbers section: 01036 for 32-bit numbers, 0432 for
    // 16-bit ones. The header is six 16-bit values, 12 bytes.
    put16(wide ? 01036 : 0432);
    put16(static_cast<int>(names.size() + 1));
    put16(static_cast<int>(booleans.size()));
    put16(3);  // numbers
    put16(strings);
    put16(8);  // string table size
    b += names;
    b.push_back('\0');
    b += booleans;
    // The numbers must start at an even offset. With two booleans, 12 + 21 + 2 = 35 bytes need a
    // pad byte; with 29 booleans the 62 bytes need none.
    if (b.size() % 2) b.push_back('\0');
    b += std::string(3 * (wide ? 4 : 2), '\xFF');
    // cup is the string capability at index 10. With only 5 strings the loop never gets there, and
    // the entry says nothing about it.
    for (int i = 0; i < strings; ++i) put16(i == 10 ? cup_offset : -1);
    // Seven characters and the literal's terminator make the 8 bytes announced in the header.
    // Offset 0 points at the start of this text.
    b += std::string("\x1b[%p1H\0", 8);
    return b;
}

TEST(Terminfo, CursorAddressFromTheCompiledEntry) {
    EXPECT_EQ(frontend::terminfo_has_cursor_address(entry(false, 20, 0)), true);
    EXPECT_EQ(frontend::terminfo_has_cursor_address(entry(true, 20, 0)), true);
    EXPECT_EQ(frontend::terminfo_has_cursor_address(entry(false, 20, -1)), false);  // absent
    EXPECT_EQ(frontend::terminfo_has_cursor_address(entry(false, 20, -2)), false);  // cancelled
    EXPECT_EQ(frontend::terminfo_has_cursor_address(entry(false, 5, 0)), false);  // too few strings
    EXPECT_EQ(frontend::terminfo_has_cursor_address("not terminfo at all"), std::nullopt);
    // The narrow entry has 36 bytes before its numbers and 6 bytes of them, so a cut at 40 falls
    // inside that section. A damaged entry gives nullopt, which is different from a sound entry
    // without the capability.
    EXPECT_EQ(frontend::terminfo_has_cursor_address(entry(false, 20, 0).substr(0, 40)),
              std::nullopt);
}

// bce, the 29th boolean: set, cleared, or beyond the booleans the entry has.
TEST(Terminfo, BackColourEraseFromTheCompiledEntry) {
    // Counted from 0, bce is index 28, so 29 booleans are the fewest that can hold it. The default
    // entry has two and must read as false, not as unreadable.
    std::string bools(29, '\0');
    bools[28] = 1;
    EXPECT_EQ(frontend::terminfo_has_back_colour_erase(entry(false, 20, 0, bools)), true);
    EXPECT_EQ(frontend::terminfo_has_back_colour_erase(entry(true, 20, 0, bools)), true);
    bools[28] = 0;
    EXPECT_EQ(frontend::terminfo_has_back_colour_erase(entry(false, 20, 0, bools)), false);
    EXPECT_EQ(frontend::terminfo_has_back_colour_erase(entry(false, 20, 0)), false);
    EXPECT_EQ(frontend::terminfo_has_back_colour_erase("not terminfo at all"), std::nullopt);
}

TEST(Terminfo, WhichTerminalsAddressTheCursor) {
    EXPECT_FALSE(frontend::addresses_cursor(nullptr));
    EXPECT_FALSE(frontend::addresses_cursor(""));
    EXPECT_FALSE(frontend::addresses_cursor("dumb"));
    EXPECT_TRUE(
        frontend::addresses_cursor("no-such-terminal-kelpot"));  // taken for an ordinary one
    // An entry of one's own, found through TERMINFO, decides.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kelpot-terminfo-" + std::to_string(::getpid()));
    // terminfo files an entry under a folder named for the first letter of the terminal's name,
    // here "k" for both. The process id in the path keeps simultaneous runs apart.
    std::filesystem::create_directories(dir / "k");
    std::ofstream(dir / "k" / "kprinter", std::ios::binary) << entry(false, 20, -1);
    std::ofstream(dir / "k" / "kscreen", std::ios::binary) << entry(false, 20, 0);
    const char* old = std::getenv("TERMINFO");
    // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards the old
    // pointer serves only to tell a variable that was unset from one that was empty.
    const std::string saved = old ? old : "";
    ::setenv("TERMINFO", dir.c_str(), 1);
    EXPECT_FALSE(frontend::addresses_cursor("kprinter"));
    EXPECT_TRUE(frontend::addresses_cursor("kscreen"));
    if (old)
        ::setenv("TERMINFO", saved.c_str(), 1);
    else
        ::unsetenv("TERMINFO");
    std::filesystem::remove_all(dir);
}

// --- colour

TEST(NoColour, NoColorSetAndNotEmptyDrawsInTheDefaultColours) {
    using frontend::ColourDepth;
    // The third argument is the value of NO_COLOR: "1" overrides even truecolor, while an empty
    // value counts as not set.
    EXPECT_EQ(frontend::colour_depth("truecolor", "xterm-256color", "1"), ColourDepth::None);
    EXPECT_EQ(frontend::colour_depth("truecolor", "xterm", ""), ColourDepth::TrueColour);
    EXPECT_EQ(frontend::colour_depth(nullptr, "xterm-256color", nullptr), ColourDepth::Colours256);

    pc::Display d;
    d.set_cell(0, 0, pc::Cell{'A', 0x1E});  // yellow on blue
    frontend::Renderer r(ColourDepth::None);
    std::string out;
    r.render(d, {25, 80}, out);
    // Every SGR sets only default colours, blink or the reset.
    for (std::size_t at = out.find("\x1b["); at != std::string::npos;
         at = out.find("\x1b[", at + 1)) {
        // Finds the byte after the digits and semicolons. Only an "m" there makes the sequence an
        // SGR; others, such as cursor movements, are skipped.
        const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
        ASSERT_NE(end, std::string::npos);
        if (out[end] != 'm') continue;
        // The added semicolon lets the loop find the last parameter too: "0;39" becomes "0;39;"
        // and yields "0" and "39".
        std::string params = out.substr(at + 2, end - at - 2) + ";";
        for (std::size_t p = 0, q; (q = params.find(';', p)) != std::string::npos; p = q + 1) {
            const std::string v = params.substr(p, q - p);
            EXPECT_TRUE(v == "0" || v == "39" || v == "49" || v == "5" || v == "25")
                << v << " in " << out;
        }
    }
    // Guards against an empty output, which would pass the loop above without a single check.
    EXPECT_NE(out.find('A'), std::string::npos);
}

// The setup may contain the query for the keyboard protocol but not the push that turns it on. A
// renderer that has pushed nothing must not pop on restoring either, since that could remove a
// mode set by another program.
TEST(KittyKeyboard, OnlyAskedForAtTheStart) {
    const std::string setup = frontend::terminal_setup_bytes({25, 80});
    EXPECT_NE(setup.find("\x1b[?u"), std::string::npos);
    EXPECT_EQ(setup.find("\x1b[>"), std::string::npos) << "pushed before the terminal answered";
    pc::Display d;
    frontend::Renderer r(frontend::ColourDepth::TrueColour);
    EXPECT_EQ(r.restore_bytes(d, {25, 80}).find("\x1b[<u"), std::string::npos);
}

}  // namespace
