// SPDX-License-Identifier: MIT
// A child program's keyboard: what it is given, and what comes back where when it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/demand_frontend.hpp"

namespace kelpot {
namespace {

using namespace std::chrono_literals;

struct ChildKeys : ::testing::Test {
    ChildKeys() {
        m().keyboard.push_back(pc::Key{'a', 30});
        m().keyboard.push_back(pc::Key{'b', 48});
        dm.frontend->add('x');
        dm.frontend->add('y');
        m().hand_keys_to_child(
            [this](std::string_view b) {
                written += b;
                return b.size();
            },
            [this] { return unread; });
    }
    Machine& m() { return *dm.machine; }
    // One round of waiting while the child runs.
    void run_a_while() { m().wait(m().now() + 1ms, nullptr); }
    std::string keyboard() {
        std::string s;
        for (const pc::Key& k : m().keyboard.buffer()) s += static_cast<char>(k.ch);
        return s;
    }
    std::string script() {
        std::string s;
        for (const pc::KeyPress& k : dm.frontend->keys) s += static_cast<char>(k.key.ch);
        return s;
    }

    testing::DemandMachine dm;
    std::string written;
    std::size_t unread = 0;
};

TEST_F(ChildKeys, TheBufferFirstThenAScriptsKeysOnlyOnceTheChildHasReadAll) {
    EXPECT_EQ(written, "ab");
    unread = 2;  // it has read nothing yet
    run_a_while();
    EXPECT_EQ(written, "ab") << "no key from the script while the child has keys unread";
    unread = 0;
    run_a_while();
    EXPECT_EQ(written.substr(0, 3), "abx");
}

TEST_F(ChildKeys, UnreadKeysGoBackWhereTheyCameFrom) {
    unread = 0;
    run_a_while();
    ASSERT_EQ(written, "abxy");
    // The child read the "a" only.
    m().take_keys_back("bxy");
    EXPECT_EQ(keyboard(), "b");
    EXPECT_EQ(script(), "xy") << "the script's keys are still to be asked for";
}

TEST_F(ChildKeys, TheEndOfInputMarkComesOnceAndNeverBack) {
    unread = 0;
    run_a_while();
    run_a_while();
    run_a_while();
    EXPECT_EQ(written, "abxy\x1a");
    m().take_keys_back("y\x1a");
    EXPECT_EQ(keyboard(), "");
    EXPECT_EQ(script(), "y");
}

// The type-ahead buffer holds 15 keys, as the BIOS's: a flood of keys costs 15 entries,
// however long, and every key dropped rings the speaker. Keys a child never read and
// that come back find the same bound.
TEST(TypeAhead, KeysBeyondFifteenAreDroppedWithABeep) {
    testing::DemandMachine dm;
    Machine& m = *dm.machine;
    const std::uint64_t rings = m.display.rings();
    for (int i = 0; i < 1000; ++i) m.keyboard.press(pc::KeyPress{pc::Key{'k', 37}});
    EXPECT_EQ(m.keyboard.size(), pc::Keyboard::kCapacity);
    EXPECT_EQ(m.keyboard.dropped(), 1000 - pc::Keyboard::kCapacity);
    EXPECT_EQ(m.display.rings() - rings, 1000 - pc::Keyboard::kCapacity);
    EXPECT_EQ(m.keyboard.press_count(), 1000u) << "a dropped key still ends a timed wait";
    m.keyboard.take();
    m.keyboard.push_back(pc::Key{'a', 30});
    m.keyboard.push_back(pc::Key{'b', 48});
    EXPECT_EQ(m.keyboard.size(), pc::Keyboard::kCapacity);
    EXPECT_EQ(m.keyboard.buffer().back().ch, 'a');
}

}  // namespace
}  // namespace kelpot
