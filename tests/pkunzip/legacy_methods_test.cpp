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

}  // namespace
