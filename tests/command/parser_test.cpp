// SPDX-License-Identifier: MIT
#include "command/parser.hpp"

#include <gtest/gtest.h>

#include "command/interpreter.hpp"

namespace {

using command::parse_line;

struct Expect {  // empty input or output: none
    std::vector<std::string> words;
    std::string input = "";
    std::string output = "";
    bool append = false;
};

TEST(Parser, SplitsStagesWordsAndRedirections) {
    struct {
        const char* line;
        std::vector<Expect> stages;
    } cases[] = {
        {"dir *.zip>tarnel.seq", {{{"dir", "*.zip"}, "", "tarnel.seq"}}},
        {"PKUNZIP -e GAMES FILE_ID.DIZ > NUL",
         {{{"PKUNZIP", "-e", "GAMES", "FILE_ID.DIZ"}, "", "NUL"}}},
        {"type KELPOT.ERR |more", {{{"type", "KELPOT.ERR"}}, {{"more"}}}},
        {"  del   *.diz  ", {{{"del", "*.diz"}}}},
        {"\tdir\t*.*", {{{"dir", "*.*"}}}},
        {"type a.txt>>log.txt", {{{"type", "a.txt"}, "", "log.txt", true}}},
        {"more<in.txt>out.txt", {{{"more"}, "in.txt", "out.txt"}}},
        {"more < in.txt | more > out.txt", {{{"more"}, "in.txt"}, {{"more"}, "", "out.txt"}}},
        {"dir > a > b", {{{"dir"}, "", "b"}}},  // the last redirection wins
        // Characters a shell would treat specially are ordinary words here.
        {"del a&b;c %PATH% `x` \"q\" $HOME",
         {{{"del", "a&b;c", "%PATH%", "`x`", "\"q\"", "$HOME"}}}},
        {"ren x.txt y.txt\r", {{{"ren", "x.txt", "y.txt\r"}}}},  // the interpreter strips the CR
    };
    for (const auto& c : cases) {
        auto r = parse_line(c.line);
        ASSERT_TRUE(r.ok) << c.line;
        ASSERT_EQ(r.stages.size(), c.stages.size()) << c.line;
        for (size_t i = 0; i < c.stages.size(); ++i) {
            const auto& got = r.stages[i];
            const auto& want = c.stages[i];
            EXPECT_EQ(got.words, want.words) << c.line;
            EXPECT_EQ(got.input.value_or(""), want.input) << c.line;
            EXPECT_EQ(got.output.value_or(""), want.output) << c.line;
            EXPECT_EQ(got.append, want.append) << c.line;
        }
    }
}

TEST(Parser, EmptyLineIsNoCommand) {
    for (const char* line : {"", "   ", "\t"}) {
        auto r = parse_line(line);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.stages.empty());
    }
}

TEST(Parser, RejectsBrokenLines) {
    for (const char* line : {"|", "dir |", "| more", "dir || more", "dir >", "dir > ", "more <",
                             "dir >> | more", "> x", "< x"}) {
        auto r = parse_line(line);
        EXPECT_FALSE(r.ok) << line;
        EXPECT_TRUE(r.stages.empty()) << line;
    }
}

// How a caller that keeps the console can run a line: one built-in that reads no console
// and has no redirection, or one program; everything else takes the interpreter.
TEST(Parser, LineShapes) {
    using command::LineShape;
    constexpr LineShape free = LineShape::console_free, program = LineShape::lone_program,
                        other = LineShape::other;
    struct {
        const char* line;
        LineShape shape;
    } cases[] = {
        {"type file_id.diz", free},
        {"TYPE FILE_ID.DIZ\r", free},
        {"REN FILE_ID.DIZ GAMES.DIZ", free},
        {"rename A B", free},
        {"del KELPOT.ERR", free},
        {"ERASE X\\Y.TXT", free},
        {"del *.diz", free},
        {"del", free},
        {"del A B", free},
        {"del *", free},
        {"dir", free},
        {"TYPE /?", free},
        {"del *.*", other},
        {"del ????????.???", other},
        {"del SUB\\", other},
        {"del C:", other},
        {"type KELPOT.ERR |more", other},
        {"more", other},
        {"dir *.zip>tarnel.seq", other},
        {"type < A.TXT", other},
        {"", other},
        {"dir |", other},
        {"PKUNZIP -e GAMES FILE_ID.DIZ > NUL", program},
        {"pkunzip", program},
        {"nosuch x < IN.TXT >> OUT.TXT", program},
        {"pkunzip > CON", other},
        {"pkunzip < con:", other},
        {"pkunzip | more", other},
    };
    for (const auto& c : cases) EXPECT_EQ(command::line_shape(c.line), c.shape) << c.line;
}

}  // namespace
