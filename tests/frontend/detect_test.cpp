// SPDX-License-Identifier: MIT
// The start-up queries' replies taken out of the terminal's input, and the choice of how
// the graphics screen is shown.
#include "frontend/detect.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using frontend::CellSize;
using frontend::ImageProtocol;
using frontend::ReplyReader;
using frontend::TerminalReport;

TEST(ReplyReader, TakesTheRepliesAndKeepsTheKeysInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // as the reads bring them
        bool sixel, kitty;
        CellSize cell;
        std::string typed;  // what is left for the key decoder
    } cases[] = {
        {"xterm as a VT340", {"\x1b[?63;1;2;4;6;9;15;16;22;28c"}, true, false, {}, ""},
        {"plain xterm", {"\x1b[?1;2c"}, false, false, {}, ""},
        {"a class number alone is no sixel", {"\x1b[?4c"}, false, false, {}, ""},
        {"kitty",
         {"\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[4;500;800t\x1b[?1u\x1b[?62;52c"},
         false,
         true,
         {10, 20},
         "\x1b[?1u"},
        {"kitty graphics refused", {"\x1b_Gi=31;EINVAL:bad\x1b\\\x1b[?62c"}, false, false, {}, ""},
        {"replies in pieces",
         {"\x1b_Gi=3", "1;OK\x1b", "\\\x1b[6;1", "6;8t\x1b[?62;4", "c"},
         true,
         true,
         {8, 16},
         ""},
        {"keys before, between and after",
         {"y\x1b[A", "\x1b[6;16;8tn", "\x1bOP\x1b[?65;4c", "q"},
         true,
         false,
         {8, 16},
         "y\x1b[An\x1bOPq"},
        {"a lone Esc typed before", {"\x1b", "\x1b[?62c"}, false, false, {}, "\x1b"},
    };
    for (const auto& c : cases) {
        ReplyReader r;
        std::string typed;
        bool done = false;
        for (const auto& p : c.pieces) done = r.feed(p, typed);
        EXPECT_TRUE(done) << c.name;
        EXPECT_TRUE(r.report().answered) << c.name;
        EXPECT_EQ(r.report().sixel, c.sixel) << c.name;
        EXPECT_EQ(r.report().kitty_graphics, c.kitty) << c.name;
        EXPECT_EQ(r.report().cell, c.cell) << c.name;
        EXPECT_EQ(typed, c.typed) << c.name;
    }
}

TEST(ReplyReader, ATerminalThatNeverAnswersLeavesTheKeys) {
    ReplyReader r;
    std::string typed;
    EXPECT_FALSE(r.feed("ab\x1b[", typed));
    r.finish(typed);
    EXPECT_EQ(typed, "ab\x1b[");
    EXPECT_FALSE(r.report().answered);
}

// What the reader made of a terminal's bytes fed in reads of `piece` bytes (all at once
// when 0), with every byte it passed on; the report written out so a difference reads.
struct Reading {
    std::string report;
    std::string passed_on;
    TerminalReport raw;
};

Reading read_replies(std::string_view bytes, std::size_t piece) {
    ReplyReader r;
    Reading out;
    if (piece == 0) piece = bytes.size() + 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        r.feed(bytes.substr(at, piece), out.passed_on);
    r.finish(out.passed_on);
    const TerminalReport& t = r.report();
    std::ostringstream os;
    os << "answered " << t.answered << " sixel " << t.sixel << " kitty " << t.kitty_graphics
       << " kitty keys " << t.kitty_keyboard << " cell " << t.cell.width << "x" << t.cell.height
       << " text " << t.text_width << "x" << t.text_height << " largest sixel " << t.sixel_max_width
       << "x" << t.sixel_max_height;
    out.report = os.str();
    out.raw = t;
    return out;
}

// The bytes of a file the fuzzers found, beside the checkout; empty when it is not there.
std::string finding(const char* name) {
    const std::filesystem::path p =
        std::filesystem::path(KELPOT_SOURCE_DIR) / ".." / "shared" / "findings" / name;
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kLongString = "\x1b_G" + std::string(300, 'x');

// However the terminal's bytes are cut into reads, the reader takes the same replies and
// passes the same bytes on: a string too long to be a reply is refused whether its
// terminator came in the same read or comes later, and a reply after it is still seen.
TEST(ReplyReader, TheSameReportHoweverTheReadsAreCut) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* finding;  // instead of bytes: a file of the fuzzers' (its first byte the cut)
    } cases[] = {
        {"a long string, the reply inside it", kLongString + "\x1b[?62;4c\x1b\\typed", nullptr},
        {"a long string ended, then the reply", kLongString + "\x1b\\\x1b[?62;4cyes", nullptr},
        {"a long DCS string, the reply inside it",
         "\x1bP>|" + std::string(300, 'x') + "\x1b[?62;4c\x1b\\typed", nullptr},
        {"a string just within the bound", "\x1b_G" + std::string(250, 'x') + "\x1b\\\x1b[?62;4c",
         nullptr},
        {"a long sequence", "\x1b[" + std::string(300, '1') + "t\x1b[?62c", nullptr},
        {"found: the reply swallowed", "", "reply_reader-apc-cap.bin"},
        {"found: minimised", "", "reply_reader-depends-on-pieces.min.bin"},
        {"found: a cell size too large", "", "reply_reader-int-overflow.bin"},
    };
    for (const auto& c : cases) {
        std::string bytes = c.bytes;
        if (c.finding) {
            bytes = finding(c.finding);
            if (bytes.empty()) {
                std::cout << "skipped " << c.name << ": ../shared/findings/" << c.finding
                          << " is not there\n";
                continue;
            }
            bytes.erase(0, 1);
        }
        const Reading whole = read_replies(bytes, 0);
        for (std::size_t piece = 1; piece <= 17; ++piece) {
            const Reading cut = read_replies(bytes, piece);
            EXPECT_EQ(cut.report, whole.report) << c.name << ", in reads of " << piece;
            EXPECT_EQ(cut.passed_on, whole.passed_on) << c.name << ", in reads of " << piece;
        }
        // The sizes go into the fit check as they are; UBSan stops an overflow there.
        frontend::choose_graphics(nullptr, whole.raw, 80, 25, 0, 0);
    }
    const Reading swallowed = read_replies(cases[0].bytes, 0);
    EXPECT_TRUE(swallowed.raw.answered && swallowed.raw.sixel)
        << "the device attributes reply inside a string too long to be one: " << swallowed.report;
    EXPECT_EQ(read_replies(cases[1].bytes, 0).passed_on, kLongString + "\x1b\\yes");
}

// A number out of range in a reply is no size: a cell size that would overflow the sixel
// fit check, one larger than any cell, text area sizes past the tty's own.
TEST(ReplyReader, AbsurdSizesAreRefused) {
    struct Case {
        const char* name;
        std::string reply;
        CellSize cell;
        int text_width, text_height;
    } cases[] = {
        {"cell height past 25 times int", "\x1b[6;1111101111;8t", {}, 0, 0},
        {"cell height past int", "\x1b[6;99999999999;8t", {}, 0, 0},
        {"cell larger than any", "\x1b[6;300;8t", {}, 0, 0},
        {"largest cell", "\x1b[6;256;256t", {256, 256}, 0, 0},
        {"text area past the tty's", "\x1b[4;70000;900t", {}, 0, 0},
        {"text area", "\x1b[4;65535;900t", {}, 900, 65535},
    };
    for (const auto& c : cases) {
        ReplyReader r;
        std::string typed;
        EXPECT_TRUE(r.feed(c.reply + "\x1b[?62;4c", typed)) << c.name;
        EXPECT_EQ(r.report().cell, c.cell) << c.name;
        EXPECT_EQ(r.report().text_width, c.text_width) << c.name;
        EXPECT_EQ(r.report().text_height, c.text_height) << c.name;
        EXPECT_EQ(typed, "") << c.name;
    }
}

// On a terminal that never answers, the queries give up with nothing found, and a key typed
// before they began is still there for the program.
TEST(QueryTerminal, NoAnswerKeepsTheTypedKeys) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    ASSERT_EQ(write(master, "y", 1), 1);

    std::string typed;
    const TerminalReport r = frontend::query_terminal(slave, std::chrono::milliseconds(50), typed);
    EXPECT_FALSE(r.answered);
    EXPECT_FALSE(r.sixel || r.kitty_graphics);
    EXPECT_EQ(typed, "y");

    std::string sent(4096, '\0');
    pollfd p{master, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 1000), 0);
    sent.resize(static_cast<std::size_t>(read(master, sent.data(), sent.size())));
    EXPECT_EQ(sent, frontend::terminal_queries());
    EXPECT_EQ(sent.substr(sent.size() - 3), "\x1b[c") << "the device attributes query comes last";
    close(slave);
    close(master);
}

TEST(ChooseGraphics, FromTheSettingAndTheReport) {
    TerminalReport sixel;
    sixel.answered = sixel.sixel = true;
    TerminalReport kitty = sixel;
    kitty.kitty_graphics = true;
    TerminalReport small_sixel = sixel;
    small_sixel.sixel_max_width = 800;
    small_sixel.sixel_max_height = 480;
    TerminalReport reported = sixel;
    reported.cell = {9, 18};
    TerminalReport absurd = sixel;
    absurd.cell = {8, 1111101111};
    TerminalReport absurd_text = sixel;
    absurd_text.text_width = 65535;
    absurd_text.text_height = 400;
    // xterm's default limit, as it answers for a window of 25 rows of 33 pixels.
    TerminalReport xterm_limit = sixel;
    xterm_limit.sixel_max_width = 1000;
    xterm_limit.sixel_max_height = 825;
    const TerminalReport none;
    struct Case {
        const char* name;
        const char* choice;
        TerminalReport report;
        int xpixel, ypixel;  // over 80 x 25
        ImageProtocol protocol;
        CellSize cell;
    } cases[] = {
        {"sixel, cells from the tty", nullptr, sixel, 644, 404, ImageProtocol::Sixel, {8, 16}},
        {"sixel, cells reported", nullptr, reported, 644, 404, ImageProtocol::Sixel, {9, 18}},
        {"sixel, size unknown", nullptr, sixel, 0, 0, ImageProtocol::None, {}},
        {"sixel, absurd cell reported", nullptr, absurd, 644, 404, ImageProtocol::Sixel, {8, 16}},
        {"sixel, absurd tty size", nullptr, sixel, 65535, 65535, ImageProtocol::None, {}},
        {"sixel, absurd text area", nullptr, absurd_text, 0, 0, ImageProtocol::None, {}},
        {"forced sixel, absurd size", "sixel", absurd, 65535, 400, ImageProtocol::Sixel, {8, 14}},
        {"sixel, too big for the terminal",
         nullptr,
         small_sixel,
         800,
         500,
         ImageProtocol::None,
         {10, 20}},
        {"sixel, fits", nullptr, small_sixel, 640, 400, ImageProtocol::Sixel, {8, 16}},
        {"sixel, 12 pixels wide fit xterm's limit",
         nullptr,
         xterm_limit,
         960,
         825,
         ImageProtocol::Sixel,
         {12, 33}},
        {"sixel, 13 pixels wide do not",
         nullptr,
         xterm_limit,
         1040,
         825,
         ImageProtocol::None,
         {13, 33}},
        {"sixel, cells narrower than 8 pixels",
         nullptr,
         sixel,
         480,
         325,
         ImageProtocol::None,
         {6, 13}},
        {"forced sixel, narrow cells", "sixel", sixel, 480, 325, ImageProtocol::Sixel, {6, 13}},
        {"kitty, narrow cells: the terminal scales",
         nullptr,
         kitty,
         480,
         325,
         ImageProtocol::Kitty,
         {}},
        {"kitty first", nullptr, kitty, 720, 450, ImageProtocol::Kitty, {9, 18}},
        {"kitty, size unknown", nullptr, kitty, 0, 0, ImageProtocol::Kitty, {}},
        {"no images", nullptr, none, 644, 404, ImageProtocol::None, {8, 16}},
        {"forced cells", "cells", kitty, 644, 404, ImageProtocol::None, {8, 16}},
        {"forced sixel", "sixel", none, 0, 0, ImageProtocol::Sixel, {8, 14}},
        {"forced kitty", "kitty", sixel, 644, 404, ImageProtocol::Kitty, {8, 16}},
        {"unknown setting counts as unset", "png", sixel, 644, 404, ImageProtocol::Sixel, {8, 16}},
    };
    for (const auto& c : cases) {
        const auto g = frontend::choose_graphics(c.choice, c.report, 80, 25, c.xpixel, c.ypixel);
        EXPECT_EQ(g.protocol, c.protocol) << c.name;
        EXPECT_EQ(g.cell, c.cell) << c.name;
    }
    EXPECT_NE(frontend::graphics_choice_warning("kitty", true).find("cells"), std::string::npos);
    EXPECT_EQ(frontend::graphics_choice_warning("kitty", false), "");
    EXPECT_FALSE(frontend::graphics_queries_wanted("cells"));
    EXPECT_TRUE(frontend::graphics_queries_wanted(nullptr));
    EXPECT_EQ(frontend::graphics_choice_warning("sixel"), "");
    EXPECT_NE(frontend::graphics_choice_warning("png").find("KELPOT_GRAPHICS=png"),
              std::string::npos);
}

}  // namespace

namespace {

// The largest sixel image is asked in both forms (xterm answers only the one with a value),
// and a multiplexer, which would make the kitty graphics query its title, is not sent it.
TEST(TerminalQueries, FormsAndMultiplexers) {
    const std::string plain = frontend::terminal_queries(false);
    EXPECT_NE(plain.find("\x1b[?2;1S"), std::string::npos);
    EXPECT_NE(plain.find("\x1b[?2;1;0S"), std::string::npos);
    EXPECT_NE(plain.find("\x1b_G"), std::string::npos);
    const std::string muxed = frontend::terminal_queries(true);
    EXPECT_EQ(muxed.find("\x1b_"), std::string::npos);
    EXPECT_EQ(muxed.substr(muxed.size() - 3), "\x1b[c");

    struct Case {
        const char *tmux, *sty, *term;
        bool inside;
    } cases[] = {
        {"/tmp/tmux-0/default,123,0", nullptr, "tmux-256color", true},
        {nullptr, nullptr, "screen-256color", true},
        {nullptr, "1234.pts-0.host", "xterm", true},
        {"", nullptr, "xterm-256color", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frontend::inside_multiplexer(c.tmux, c.sty, c.term), c.inside)
            << (c.term ? c.term : "no TERM");

    // xterm's answers: the limit to the form with a value, and its name and version.
    ReplyReader r;
    std::string typed;
    EXPECT_TRUE(r.feed("\x1b[?2;0;1000;825S\x1bP>|XTerm(379)\x1b\\\x1b[?63;4c", typed));
    EXPECT_EQ(r.report().sixel_max_width, 1000);
    EXPECT_EQ(r.report().sixel_max_height, 825);
    EXPECT_TRUE(r.report().xterm);
    EXPECT_EQ(typed, "");
    ReplyReader other;
    EXPECT_TRUE(other.feed("\x1bP>|mlterm(3.9.0)\x1b\\\x1b[?63;4c", typed));
    EXPECT_FALSE(other.report().xterm);
    EXPECT_EQ(typed, "");
}

}  // namespace
