// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "dos/names.hpp"

namespace {

TEST(Wildcard, FollowsDosRules) {
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.ZIP", "GAMES.ZIP", true},
        {"*.zip", "GAMES.ZIP", true},
        {"*.ZIP", "GAMES.ZI", false},
        {"*.ZIP", "GAMES", false},
        {"*.ZIP", "COMMAN~1.ZIP", true},
        {"FILE_ID.DIZ", "file_id.diz", true},
        {"FILE_ID.DIZ", "FILE_ID.DI", false},
        {"*.*", "GAMES.ZIP", true},
        {"*.*", "README", true},
        {"*", "README", true},
        {"*", "GAMES.ZIP", false},  // "*" is "*."
        {"*.", "README", true},
        {"*.", "GAMES.ZIP", false},
        {"A?.*", "AB.TXT", true},
        {"A?.*", "A.TXT", true},  // '?' matches the padding
        {"A?.*", "ABC.TXT", false},
        {"?????.ZIP", "GAMES.ZIP", true},
        {"????.ZIP", "GAMES.ZIP", false},
        {"G*S.ZIP", "GXYZ.ZIP", true},  // after '*' ignored
        {"*.D?Z", "A.DIZ", true},
        {"*.D?Z", "A.DZ", false},
        {"*.D?Z", "A.DIX", false},
        {"*.SEQ", "TARNEL2.SEQ", true},
        {"TARNEL.SEQ", "TARNEL2.SEQ", false},
        {"*.ERR", "KELPOT.ERR", true},
        {"?.*", "AB", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(Wildcard, KnowsPatternsThatMatchEverything) {
    struct {
        const char* pattern;
        bool all;
    } cases[] = {{"*.*", true},   {"????????.???", true}, {"*.???", true},  {"?*.*", true},
                 {"*", false},    {"*.", false},          {"*.ZIP", false}, {"???????.???", false},
                 {"*.??", false}, {"A*.*", false}};
    for (const auto& c : cases) EXPECT_EQ(dos::wildcard_matches_all(c.pattern), c.all) << c.pattern;
}

}  // namespace
