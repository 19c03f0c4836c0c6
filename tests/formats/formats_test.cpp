// SPDX-License-Identifier: MIT
// The archive formats of a run: the options that ask for them, the name list's lines split,
// each format's command line and log line.
#include "formats/formats.hpp"

#include <gtest/gtest.h>

#include "options/options.hpp"
#include "report/report.hpp"

namespace kelpot {
namespace {

using Args = std::vector<std::string>;

TEST(FormatOptions, AllFormatsAndTheFallback) {
    for (const Args& args :
         {Args{"-a", "--fallback=DESC.SDI"}, Args{"--all-formats", "--fallback", "desc.sdi"}}) {
        const ParsedCommandLine p = parse_command_line(args);
        ASSERT_EQ(p.error, "");
        EXPECT_TRUE(p.options.all_formats);
        EXPECT_EQ(p.options.fallback, "DESC.SDI");
    }
    EXPECT_EQ(parse_command_line(Args{"--fallback=README.TXT"}).error,
              "kelpot: option '--fallback' takes DESC.SDI, not 'README.TXT'\n"
              "Try 'kelpot --help'.\n");
    const Options none = parse_command_line(Args{}).options;
    EXPECT_FALSE(none.all_formats);
    EXPECT_FALSE(none.fallback);
}

struct LineCase {
    const char* line;
    const char* base;
    const char* ext;
    const char* command;
    const char* log;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.line; }

class AllFormatsLines : public testing::TestWithParam<LineCase> {
  protected:
    void SetUp() override {
        Options o;
        o.all_formats = true;
        set_options(o);
    }
    void TearDown() override { set_options(Options{}); }
};

TEST_P(AllFormatsLines, SplitCommandAndLogLine) {
    const LineCase& c = GetParam();
    const ListedArchive a = split_listed(c.line);
    EXPECT_EQ(a.base, c.base);
    EXPECT_EQ(a.ext, c.ext);
    EXPECT_EQ(extract_command_for(a, "FILE_ID.DIZ"), c.command);
    EXPECT_EQ(missing_log_line(a), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AllFormatsLines,
    testing::Values(LineCase{"GAME.ZIP", "GAME", "ZIP", "PKUNZIP -e GAME FILE_ID.DIZ > NUL",
                             "GAME.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt."},
                    LineCase{"GAME.ARJ", "GAME", "ARJ", "ARJ e GAME.ARJ FILE_ID.DIZ > NUL",
                             "GAME.ARJ -Contains NO FILE_ID.DIZ!  ALSO check if ARJ is corrupt."},
                    LineCase{"NM_112.lzh", "NM_112", "LZH", "LHA e NM_112.LZH FILE_ID.DIZ > NUL",
                             "NM_112.LZH -Contains NO FILE_ID.DIZ!  ALSO check if LZH is corrupt."},
                    LineCase{"OO080.LHA", "OO080", "LHA", "LHA e OO080.LHA FILE_ID.DIZ > NUL",
                             "OO080.LHA -Contains NO FILE_ID.DIZ!  ALSO check if LHA is corrupt."},
                    LineCase{"PACK.RAR", "PACK", "RAR", "UNRAR e PACK.RAR FILE_ID.DIZ > NUL",
                             "PACK.RAR -Contains NO FILE_ID.DIZ!  ALSO check if RAR is corrupt."},
                    LineCase{"X.7Z", "X", "7Z", "7Z e X.7Z FILE_ID.DIZ > NUL",
                             "X.7Z -Contains NO FILE_ID.DIZ!  ALSO check if 7Z is corrupt."},
                    // A name an extractor would take for an option goes as a path.
                    LineCase{
                        "-GAME.ARJ", "-GAME", "ARJ", "ARJ e .\\-GAME.ARJ FILE_ID.DIZ > NUL",
                        "-GAME.ARJ -Contains NO FILE_ID.DIZ!  ALSO check if ARJ is corrupt."}));

// Without the option the name list holds base names, every one a ZIP's, exactly as before.
TEST(ZipOnlyLines, TheBaseNameIsTheLine) {
    set_options(Options{});
    const ListedArchive a = split_listed("A.B");
    EXPECT_EQ(a.base, "A.B");
    EXPECT_EQ(a.ext, "ZIP");
    EXPECT_EQ(extract_command_for({"-X", "ZIP"}, "FILE_ID.DIZ"),
              "PKUNZIP -e .\\-X FILE_ID.DIZ > NUL");
    EXPECT_TRUE(listed_extension("zip"));
    EXPECT_FALSE(listed_extension("ARJ"));
}

// The report's reason for an archive of another format that is damaged or not of its format:
// the extractor's own words, not "not a ZIP".
TEST(ReportReasons, OtherFormatsInTheirOwnWords) {
    EXPECT_EQ(extraction_reason(3, "X.ARJ: not an ARJ archive\r\n", "/nonexistent/X.ARJ", "ARJ"),
              "not an ARJ archive");
    EXPECT_EQ(extraction_reason(3, "X.LZH: data runs past the end of the archive\r\n",
                                "/nonexistent/X.LZH", "LZH"),
              "truncated");
    EXPECT_EQ(extraction_reason(3, "X.RAR: Bad RAR file\r\n", "/nonexistent/X.RAR", "RAR"),
              "Bad RAR file");
    EXPECT_EQ(extraction_reason(3, "", "/nonexistent/X.ZIP"), "not a ZIP");
}

}  // namespace
}  // namespace kelpot
