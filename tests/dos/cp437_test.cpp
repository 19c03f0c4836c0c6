#include "dos/cp437.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, MapsTheShownCharacters) {
    struct {
        unsigned byte;
        char32_t ch;
    } cases[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'},
                 {0x0A, U'\u25D9'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
                 {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
                 {0x80, U'\u00C7'}, {0x8E, U'\u00C4'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'},
                 {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'},
                 {0xFF, U'\u00A0'}};
    for (const auto& c : cases)
        EXPECT_EQ(dos::cp437_to_unicode(static_cast<std::uint8_t>(c.byte)), c.ch) << c.byte;
}

TEST(Cp437, NoByteMapsToAControlCharacterAndAllRoundTrip) {
    for (unsigned b = 0; b < 256; ++b) {
        char32_t c = dos::cp437_to_unicode(static_cast<std::uint8_t>(b));
        EXPECT_GE(c, U' ') << b;
        EXPECT_FALSE(c >= 0x7F && c < 0xA0) << b;
        auto back = dos::unicode_to_cp437(c);
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, b == 0 ? 0x20 : b);
    }
    EXPECT_FALSE(dos::unicode_to_cp437(U'\u20AC').has_value());  // the euro sign came later
}

}  // namespace
