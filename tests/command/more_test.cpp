// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "command/interpreter.hpp"

namespace {

// Runs the pager over the input with a console that answers every question at once, and
// returns what reached out, with "<MORE>" where a prompt came between the bytes.
std::string paged(const std::string& input, int* prompts = nullptr) {
    std::string out_text;
    std::string err_text;
    command::Out out(&out_text);
    command::Out err(&err_text);
    int count = 0;
    command::Console console{[] { return true; },
                             [&](bool discard) -> std::optional<char> {
                                 EXPECT_TRUE(discard);
                                 ++count;
                                 out_text += "<MORE>";
                                 return ' ';
                             }};
    command::more_pages(input, out, err, console);
    if (prompts) *prompts = count;
    std::string prompts_text;
    for (int i = 0; i < count; ++i) prompts_text += "-- More --\r\n\r\n";
    EXPECT_EQ(err_text, prompts_text);
    return out_text;
}

std::string lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
}

TEST(More, PromptsAfterEvery24Rows) {
    struct {
        const char* what;
        std::string input;
        std::string expected;  // "\r\n" first is added below
    } cases[] = {
        {"one screen exactly: no prompt", lines(24), lines(24)},
        {"one row more", lines(25), lines(24) + "<MORE>" + "line 25\r\n"},
        {"two prompts", lines(49),
         lines(24) + "<MORE>" + lines(48).substr(lines(24).size()) + "<MORE>" + "line 49\r\n"},
        {"1Ah ends the input", lines(3) + "\x1A" + lines(30), lines(3)},
        {"an 80-column line wraps into two rows", std::string(80, 'x') + "\r\n" + lines(23),
         std::string(80, 'x') + "\r\n" + lines(22) + "<MORE>" + "line 23\r\n"},
        {"79 columns stay one row", std::string(79, 'x') + "\r\n" + lines(23),
         std::string(79, 'x') + "\r\n" + lines(23)},
        {"tabs go to multiples of 8: ten tabs make 80 columns",
         std::string(10, '\t') + "\r\n" + lines(23),
         std::string(10, '\t') + "\r\n" + lines(22) + "<MORE>" + "line 23\r\n"},
        {"backspace steps back", std::string(80, 'x') + "\b\b" + "\r\n" + lines(23),
         std::string(80, 'x') + "\b\b\r\n" + lines(22) + "<MORE>" + "line 23\r\n"},
        {"backspace before the wrap keeps one row",
         std::string(79, 'x') + "\b" + "y\r\n" + lines(23),
         std::string(79, 'x') + "\by\r\n" + lines(23)},
        {"bare line feeds count rows", std::string(25, '\n'), std::string(24, '\n') + "<MORE>\n"},
        {"carriage returns alone do not", std::string(100, '\r'), std::string(100, '\r')},
        {"empty input", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(paged(c.input), "\r\n" + c.expected) << c.what;
}

TEST(More, WithoutAConsoleOnlyCopies) {
    std::string out_text;
    std::string err_text;
    command::Out out(&out_text);
    command::Out err(&err_text);
    bool asked = false;
    command::Console none{[] { return false; },
                          [&](bool) -> std::optional<char> {
                              asked = true;
                              return std::nullopt;
                          }};
    command::more_pages(lines(100), out, err, none);
    EXPECT_EQ(out_text, "\r\n" + lines(100));
    EXPECT_EQ(err_text, "");
    EXPECT_FALSE(asked);
}

TEST(More, AConsoleThatGoesAwayEndsTheQuestions) {
    std::string out_text;
    std::string err_text;
    command::Out out(&out_text);
    command::Out err(&err_text);
    int asked = 0;
    command::Console gone{[] { return true; },
                          [&](bool) -> std::optional<char> {
                              ++asked;
                              return std::nullopt;
                          }};
    command::more_pages(lines(100), out, err, gone);
    EXPECT_EQ(out_text, "\r\n" + lines(100));
    EXPECT_EQ(asked, 1);
}

}  // namespace
