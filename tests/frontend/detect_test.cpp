// The start-up queries' replies taken out of the terminal's input, and the choice of how
// the graphics screen is shown.
#include "frontend/detect.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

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
