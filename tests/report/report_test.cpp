// SPDX-License-Identifier: MIT
// The report's fields: names that cannot break a line or a column, and the reason an
// extraction gave no description.
#include "report/report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelpot {
namespace {

TEST(ReportField, EscapesWhatCouldBreakALineOrIsNotUtf8) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"GAMES.ZIP", "GAMES.ZIP"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0bel\a", 8), "nul\\x00bel\\x07"},
        {"caf\xC3\xA9 \xE2\x96\x91", "caf\xC3\xA9 \xE2\x96\x91"},  // UTF-8 stays as it is
        {"cp437 \x82t\xE9", "cp437 \\x82t\\xE9"},                  // bytes that are not
        {"cut \xE2\x96", "cut \\xE2\\x96"},                        // a character cut short
        {"del\x7F", "del\\x7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_field(c.in), c.out) << c.in;
}

TEST(ExtractionReason, FromTheExtractorsStatusAndFirstMessage) {
    const struct {
        int status;
        const char* output;
        const char* reason;
    } cases[] = {
        {11, "FILE_ID.DIZ: no such file in the zipfile\r\n", "no FILE_ID.DIZ"},
        {2, "FILE_ID.DIZ: CRC error\r\n", "CRC error"},
        {2, "FILE_ID.DIZ: compressed data truncated\r\n", "truncated"},
        {2, "FILE_ID.DIZ: data runs past the end of the archive\r\n", "truncated"},
        {2, "FILE_ID.DIZ: damaged compressed data\r\n", "damaged compressed data"},
        {3, "X: not a zip file (no end of central directory)\r\n", "not a ZIP"},
        {4, "FILE_ID.DIZ: encrypted\r\n", "encrypted"},
        {4, "FILE_ID.DIZ: compression method 97 not supported\r\n",
         "compression method 97 not supported"},
        {9, "X: cannot open zipfile: Permission denied\r\n", "cannot be read: Permission denied"},
        {9, "X: read error: Input/output error\r\n", "cannot be read: Input/output error"},
        {-1, "", "no FILE_ID.DIZ"},  // no extractor ran that kelpot saw
    };
    for (const auto& c : cases)
        EXPECT_EQ(extraction_reason(c.status, c.output, "/nonexistent/X.ZIP"), c.reason)
            << c.output;
}

}  // namespace
}  // namespace kelpot
