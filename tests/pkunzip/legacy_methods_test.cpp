// SPDX-License-Identifier: MIT
// Shrink at its widest: a member written here (no packaged tool writes Shrink) whose codes
// reach 13 bits and whose dictionary is partly cleared, both when full and with codes still
// free, comes out of pkunzip byte for byte; Info-ZIP unzip, when installed, reads the same
// stream alike, so the writer is known to speak the format and not only our reader.
#include <gtest/gtest.h>

#include "legacy_writer.hpp"
#include "pkunzip_support.hpp"

namespace {

using namespace pktest;

TEST(ShrinkWidest, ThirteenBitCodesAndPartialClears) {
    const std::string text = varied_text(64 * 1024);
    ShrinkStats st;
    // The early clear comes before the first full one: Info-ZIP's reader weighs at a clear
    // only the codes up to the last one given out, which is every code in use until the
    // dictionary has been cleared once, so there it reads the stream as the whole-table
    // rule does, and can vouch for it.
    const std::string packed = shrink(text, 12000, &st);
    // What the member is there for.
    ASSERT_EQ(st.widest, 13u);
    ASSERT_GE(st.full_clears, 1u);
    ASSERT_EQ(st.early_clears, 1u);
    ASSERT_GT(st.reused, 0u);

    TempDir dir;
    const fs::path archive = dir / "SHRUNK.ZIP";
    write_raw_zip(archive, {"DOCS/README.TXT", 1, 0, packed, text});
    fs::create_directory(dir / "out");
    Result r = pkunzip(dir / "out", {"-e", archive.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string got = read_file(dir / "out" / "README.TXT");
    EXPECT_EQ(got.size(), text.size());
    EXPECT_EQ(crc32_of(got), crc32_of(text));
    EXPECT_TRUE(got == text) << "same size and CRC-32 but other bytes";
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"README.TXT"});

    if (!have_tool("unzip"))
        GTEST_SKIP() << "Info-ZIP unzip not installed: the writer is not cross-checked";
    Result o = run_in(dir.path(), {"unzip", "-p", archive.string()});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out == text) << "Info-ZIP unzip reads the stream otherwise: " << o.out.size()
                               << " bytes";
}

// Implode with one of its two flag bits alone: an 8K window with two trees, a 4K window with
// three. Each member reaches what its bit changes: distances past 4K, literals through the
// tree, matches long enough for the extra length byte. pkunzip gives back the bytes; Info-ZIP
// unzip, when installed, reads the same streams alike.
TEST(ImplodeFlags, EachBitAlone) {
    // Text, then a stretch of it again from 6000 bytes back, then a long run.
    std::string text = varied_text(9000, 11);
    text += text.substr(text.size() - 6000, 700) + std::string(600, '=') + "\r\nend\r\n";
    struct Case {
        const char* name;
        std::uint16_t flags;
        bool far;  // distances past 4K
    } cases[] = {{"8K window, two trees", 2, true}, {"4K window, three trees", 4, false}};
    const bool cross_check = have_tool("unzip");
    for (const Case& c : cases) {
        ImplodeStats st;
        const std::string packed = implode(text, c.flags, &st);
        EXPECT_EQ(st.far_matches > 0, c.far) << c.name;
        EXPECT_GT(st.long_matches, 0u) << c.name;
        EXPECT_GT(st.literals, 0u) << c.name;
        TempDir dir;
        const fs::path archive = dir / "IMPLODED.ZIP";
        write_raw_zip(archive, {"README.TXT", 6, c.flags, packed, text});
        fs::create_directory(dir / "out");
        Result r = pkunzip(dir / "out", {"-e", archive.string()});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.out << r.err;
        const std::string got = read_file(dir / "out" / "README.TXT");
        EXPECT_TRUE(got == text) << c.name << ": pkunzip gave " << got.size() << " bytes of "
                                 << text.size() << (got.size() == text.size() ? ", others" : "");
        if (!cross_check) continue;
        Result o = run_in(dir.path(), {"unzip", "-p", archive.string()});
        EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
        EXPECT_TRUE(o.out == text) << c.name << ": Info-ZIP unzip reads the stream otherwise";
    }
    if (!cross_check)
        GTEST_SKIP() << "Info-ZIP unzip not installed: the writer is not cross-checked";
}

}  // namespace
