// SPDX-License-Identifier: MIT
// The command line: which words are options, folders or the DOS program's own tail.
#include "options/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpot {
namespace {

using Args = std::vector<std::string>;

// Feeds lists of words to parse_command_line and compares what comes back: the folders, the DOS
// tail, the option values or the exact error text. One table holds lines that must parse and
// another lines that must be refused, each run through its own parameterised suite. Plain tests
// cover the option spellings, the defaults and the layout of the usage text. An empty error string
// is what marks a line as accepted.
struct LineCase {
    const char* name;
    // The words alone, without the program's own name in front.
    Args args;
    Args folders;
    // Each word with one blank put before it and its own blanks kept: "/?" and "x" give " /? x",
    // and "   /?" gives four blanks before the slash. It is empty when the line is a list of
    // folders.
    std::string tail;
};

// No word of these is an option: the DOS switches make the whole line the DOS program's
// (no folder), anything else is a list of folders.
const LineCase kLines[] = {
    {"nothing", {}, {}, ""},
    {"slash_question", {"/?"}, {}, " /?"},
    {"blanks_then_slash_question", {"   /?"}, {}, "    /?"},
    {"slash_question_then_word", {"/?", "x"}, {}, " /? x"},
    {"hyphen_question", {"-?"}, {}, " -?"},
    {"slash_h", {"/h"}, {}, " /h"},
    {"lone_question", {"?"}, {}, " ?"},
    {"tab_slash_question", {"\t/?"}, {}, " \t/?"},
    {"one_folder", {"games"}, {"games"}, ""},
    {"absolute_folders_in_order", {"/bin", "/srv/a", "c"}, {"/bin", "/srv/a", "c"}, ""},
    {"root", {"/"}, {"/"}, ""},
    {"lone_hyphen_is_a_name", {"-"}, {"-"}, ""},
    {"hyphen_digit_is_a_name", {"-1"}, {"-1"}, ""},
    {"after_double_dash_all_folders", {"--", "-y", "/?", "--x"}, {"-y", "/?", "--x"}, ""},
    {"option_makes_switch_a_folder", {"-y", "/?"}, {"/?"}, ""},
};

// The table's cases run under the suite name Lines/CommandLine, so the plain test below can use
// the name CommandLine without a clash.
class CommandLine : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, SplitsFoldersFromTheDosTail) {
    const LineCase& c = GetParam();
    const ParsedCommandLine p = parse_command_line(c.args);
    // Stops here on a refused line, as its folders and tail would only add misleading failures.
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.folders, c.folders);
    EXPECT_EQ(p.options.command_tail, c.tail);
}

// The name field becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, CommandLine, testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, SetsEachOptionByEitherName) {
    const ParsedCommandLine longs = parse_command_line(
        Args{"--recursive", "--yes", "--dry-run", "--update", "--quiet", "--report=r.tsv", "d"});
    ASSERT_EQ(longs.error, "");
    // Covers clusters (-ry sets two flags), options that follow a folder, and a value given as the
    // next word.
    const ParsedCommandLine shorts =
        parse_command_line(Args{"-ry", "-n", "-uq", "d", "--report", "-"});
    ASSERT_EQ(shorts.error, "");
    for (const Options& o : {longs.options, shorts.options}) {
        EXPECT_TRUE(o.recursive && o.yes && o.dry_run && o.update && o.quiet);
        // In the short form this also shows that the "-" after --report was taken as its value;
        // counted as a word of its own it would be a second folder.
        EXPECT_EQ(o.folders, Args{"d"});
        EXPECT_FALSE(o.help || o.version);
    }
    EXPECT_EQ(longs.options.report, "r.tsv");
    EXPECT_EQ(shorts.options.report, "-");

    const ParsedCommandLine shown = parse_command_line(Args{"--ansi", "--ice", "--codepage=866"});
    ASSERT_EQ(shown.error, "");
    EXPECT_TRUE(shown.options.ansi && shown.options.ice);
    EXPECT_EQ(shown.options.code_page, text::CodePage::cp866);
    // The value may follow as a separate word as well as after "=".
    EXPECT_EQ(parse_command_line(Args{"--codepage", "850"}).options.code_page,
              text::CodePage::cp850);
    // With no words at all the defaults show: both display flags off and code page 437.
    const Options plain = parse_command_line(Args{}).options;
    EXPECT_FALSE(plain.ansi || plain.ice);
    EXPECT_EQ(plain.code_page, text::CodePage::cp437);

    EXPECT_TRUE(parse_command_line(Args{"-h"}).options.help);
    EXPECT_TRUE(parse_command_line(Args{"--help"}).options.help);
    EXPECT_TRUE(parse_command_line(Args{"-V"}).options.version);
    EXPECT_TRUE(parse_command_line(Args{"--version"}).options.version);
}

struct ErrorCase {
    const char* name;
    Args args;
    // Compared whole, so the hint on the second line and the final newline are part of the
    // contract.
    std::string error;
};

// A long option is quoted without its value (--bogus=1 gives '--bogus') and a cluster names only
// the offending letter (-yzq gives '-z'). A missing value and an empty one have different
// messages. A code page padded with zeros is refused although its number would be 437.
const ErrorCase kErrors[] = {
    {"unknown_long", {"--dryrun"}, "kelpot: unknown option '--dryrun'\nTry 'kelpot --help'.\n"},
    {"unknown_long_with_value",
     {"--bogus=1"},
     "kelpot: unknown option '--bogus'\nTry 'kelpot --help'.\n"},
    {"unknown_short", {"-x"}, "kelpot: unknown option '-x'\nTry 'kelpot --help'.\n"},
    {"unknown_in_cluster", {"-yzq"}, "kelpot: unknown option '-z'\nTry 'kelpot --help'.\n"},
    {"unknown_after_folder",
     {"games", "--bogus"},
     "kelpot: unknown option '--bogus'\nTry 'kelpot --help'.\n"},
    {"flag_with_value",
     {"--yes=no"},
     "kelpot: option '--yes' takes no value\nTry 'kelpot --help'.\n"},
    {"value_missing",
     {"--report"},
     "kelpot: option '--report' needs a value (FILE)\nTry 'kelpot --help'.\n"},
    {"value_empty",
     {"--report="},
     "kelpot: option '--report' needs a file name\nTry 'kelpot --help'.\n"},
    {"codepage_unknown",
     {"--codepage=1251"},
     "kelpot: code page '1251' is not one of 437, 850, 852, 866\nTry 'kelpot --help'.\n"},
    {"codepage_not_a_number",
     {"--codepage=cp866"},
     "kelpot: code page 'cp866' is not one of 437, 850, 852, 866\nTry 'kelpot --help'.\n"},
    {"codepage_too_long",
     {"--codepage=000000000000000000000437"},
     "kelpot: code page '000000000000000000000437' is not one of 437, 850, 852, 866\nTry "
     "'kelpot --help'.\n"},
};

class BadCommandLine : public testing::TestWithParam<ErrorCase> {};

TEST_P(BadCommandLine, IsRefusedWithTheReason) {
    EXPECT_EQ(parse_command_line(GetParam().args).error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Errors, BadCommandLine, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Short and long names are looked for as one string, so a change to the comma or the spacing
// between them fails here too.
TEST(Usage, ListsEveryOptionWithinEightyColumns) {
    const std::string usage = usage_text();
    for (const char* name :
         {"-r, --recursive", "-y, --yes", "-n, --dry-run", "-u, --update", "--report=FILE",
          "-q, --quiet", "--ansi", "--ice", "--codepage=N", "-h, --help", "-V, --version"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        // The newline is not counted: a line of 79 bytes passes and one of 80 fails.
        EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
        start = end + 1;
    }
}

}  // namespace
}  // namespace kelpot
