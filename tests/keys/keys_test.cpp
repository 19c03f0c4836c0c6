// SPDX-License-Identifier: MIT
#include "keys/keys.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using keys::KeyDecoder;
using pc::Key;
using pc::KeyPress;
namespace kb = pc::kbflag;
using enum pc::ScanCode;

// Turns the enumerator into the plain byte that Key holds, which keeps the tables short.
constexpr std::uint8_t sc(pc::ScanCode s) { return pc::code_of(s); }

// Decodes in a decoder of its own, so no state passes between inputs. The feed is at moment 0 and
// the timeout at one second, far past the Esc wait, so unfinished input such as a lone ESC is
// settled before the keys are returned.
std::vector<KeyPress> decode_all(std::string_view bytes) {
    KeyDecoder d;
    std::vector<KeyPress> out;
    d.feed(bytes, pc::Nanos{0}, out);
    d.timeout(pc::Nanos{1s}, out);
    return out;
}

struct Case {
    const char* name;
    // A std::string and not a char pointer, because Ctrl+@ is a single NUL byte, which a literal
    // would lose.
    std::string bytes;
    Key key;
    std::uint8_t flags = 0;
    bool prefixed = false;
    // Set for an event that yields no key code: a modifier or lock key by itself, but also Ctrl+1.
    bool modifier_only = false;
};

// Lets gtest print the row's name in a failure instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class DecodeOne : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeOne, GivesThePcKey) {
    const Case& c = GetParam();
    const auto out = decode_all(c.bytes);
    // An assertion that ends the test, since the lines below index out[0].
    ASSERT_EQ(out.size(), 1u);
    // Cast to int because the two parts would otherwise print as characters, often invisible ones.
    EXPECT_EQ(out[0].key, c.key) << int(out[0].key.ch) << "/" << int(out[0].key.scan);
    EXPECT_EQ(out[0].flags, c.flags);
    EXPECT_EQ(out[0].prefixed, c.prefixed);
    EXPECT_EQ(out[0].modifier_only, c.modifier_only);
}

// A key is a character and a scan code; keys without a character have 0 there. The number after
// the semicolon in a sequence is 1 plus the modifiers, with Shift 1, Alt 2 and Ctrl 4: in
// "\x1b[1;6C" the 6 is 1 + 1 + 4, Ctrl and Shift with Right. Literals such as "\x1b" "a" are split
// because the a would count as a hex digit.
const Case kLegacy[] = {
    {"lower_a", "a", {'a', sc(A)}},
    {"upper_A", "A", {'A', sc(A)}, kb::kLeftShift},
    {"y", "y", {'y', sc(Y)}},
    {"n", "n", {'n', sc(N)}},
    {"digit", "1", {'1', sc(N1)}},
    {"zero", "0", {'0', sc(N0)}},
    {"shifted_symbol", "!", {'!', sc(N1)}, kb::kLeftShift},
    {"space", " ", {' ', sc(Space)}},
    {"enter", "\r", {13, sc(Enter)}},
    {"ctrl_enter", "\n", {10, sc(Enter)}, kb::kCtrl},
    {"tab", "\t", {9, sc(Tab)}},
    {"backspace_del", "\x7f", {8, sc(Backspace)}},
    {"backspace_bs", "\x08", {8, sc(Backspace)}},
    {"ctrl_c", "\x03", {3, sc(C)}, kb::kCtrl},
    {"ctrl_z", "\x1a", {26, sc(Z)}, kb::kCtrl},
    {"ctrl_backslash", "\x1c", {28, sc(Backslash)}, kb::kCtrl},
    {"ctrl_at", std::string(1, '\0'), {0, 3}, kb::kCtrl},
    {"utf8_e_acute", "\xc3\xa9", {0x82, 0}},
    {"utf8_box", "\xe2\x95\x94", {0xC9, 0}},
    {"utf8_smiley", "\xe2\x98\xba", {0x01, 0}},
    {"alt_a",
     "\x1b"
     "a",
     {0, sc(A)},
     kb::kAlt},
    {"alt_1",
     "\x1b"
     "1",
     {0, 120},
     kb::kAlt},
    {"alt_equals", "\x1b=", {0, 131}, kb::kAlt},
    {"alt_esc", "\x1b\x1b", {0, sc(Esc)}, kb::kAlt},
    {"alt_up_rxvt", "\x1b\x1b[A", {0, sc(Up)}, kb::kAlt, true},
    {"up", "\x1b[A", {0, sc(Up)}, 0, true},
    {"down_ss3", "\x1bOB", {0, sc(Down)}, 0, true},
    {"right", "\x1b[C", {0, sc(Right)}, 0, true},
    {"left", "\x1b[D", {0, sc(Left)}, 0, true},
    {"home", "\x1b[H", {0, sc(Home)}, 0, true},
    {"home_tilde", "\x1b[1~", {0, sc(Home)}, 0, true},
    {"end", "\x1b[F", {0, sc(End)}, 0, true},
    {"end_ss3", "\x1bOF", {0, sc(End)}, 0, true},
    {"ins", "\x1b[2~", {0, sc(Insert)}, 0, true},
    {"del", "\x1b[3~", {0, sc(Delete)}, 0, true},
    {"pgup", "\x1b[5~", {0, sc(PageUp)}, 0, true},
    {"pgdn", "\x1b[6~", {0, sc(PageDown)}, 0, true},
    {"f1", "\x1bOP", {0, sc(F1)}},
    {"f4", "\x1bOS", {0, sc(F4)}},
    {"f1_tilde", "\x1b[11~", {0, sc(F1)}},
    {"f5", "\x1b[15~", {0, sc(F5)}},
    {"f10", "\x1b[21~", {0, sc(F10)}},
    {"f11", "\x1b[23~", {0, 133}},
    {"f12", "\x1b[24~", {0, 134}},
    {"f1_linux", "\x1b[[A", {0, sc(F1)}},
    {"shift_f1", "\x1b[1;2P", {0, 84}, kb::kLeftShift},
    {"ctrl_f5", "\x1b[15;5~", {0, 98}, kb::kCtrl},
    {"alt_f12", "\x1b[24;3~", {0, 140}, kb::kAlt},
    {"shift_up", "\x1b[1;2A", {0, sc(Up)}, kb::kLeftShift, true},
    {"ctrl_left", "\x1b[1;5D", {0, 115}, kb::kCtrl, true},
    {"alt_pgdn", "\x1b[6;3~", {0, 161}, kb::kAlt, true},
    {"ctrl_shift_right", "\x1b[1;6C", {0, 116}, kb::kCtrl | kb::kLeftShift, true},
    {"shift_tab", "\x1b[Z", {0, sc(Tab)}, kb::kLeftShift},
};
// The row's name becomes part of the test name, so it must be letters, digits and underscores and
// be unique in its table. The prefix keeps "enter" here apart from "enter" in the kitty table.
INSTANTIATE_TEST_SUITE_P(Legacy, DecodeOne, ::testing::ValuesIn(kLegacy),
                         [](const auto& info) { return std::string(info.param.name); });

// Caps Lock adds 64 and Num Lock 128 to the modifier number: 66 is 1 + 64 + 1, Caps Lock with
// Shift, and the two cancel out to a small 'a'. In "55:47;2" the character comes from the shifted
// code 47, '/', and the scan code from 55, the 7 key. In "122::121" the third field names the
// key's place on the base layout, so 'z' gets the scan code of Y.
const Case kKitty[] = {
    {"esc", "\x1b[27u", {27, sc(Esc)}},
    {"esc_numlock", "\x1b[27;129u", {27, sc(Esc)}, kb::kNumLock},
    {"esc_capslock", "\x1b[27;65u", {27, sc(Esc)}, kb::kCapsLock},
    {"esc_shift", "\x1b[27;2u", {27, sc(Esc)}, kb::kLeftShift},
    {"a", "\x1b[97u", {'a', sc(A)}},
    {"shift_a", "\x1b[97;2u", {'A', sc(A)}, kb::kLeftShift},
    {"capslock_a", "\x1b[97;65u", {'A', sc(A)}, kb::kCapsLock},
    {"capslock_shift_a", "\x1b[97;66u", {'a', sc(A)}, kb::kCapsLock | kb::kLeftShift},
    {"shift_1", "\x1b[49;2u", {'!', sc(N1)}, kb::kLeftShift},
    {"shifted_alternate", "\x1b[55:47;2u", {'/', sc(N7)}, kb::kLeftShift},
    {"base_layout_key", "\x1b[122::121u", {'z', sc(Y)}},
    {"ctrl_c", "\x1b[99;5u", {3, sc(C)}, kb::kCtrl},
    {"alt_x", "\x1b[120;3u", {0, sc(X)}, kb::kAlt},
    {"enter", "\x1b[13u", {13, sc(Enter)}},
    {"tab", "\x1b[9u", {9, sc(Tab)}},
    {"backspace", "\x1b[127u", {8, sc(Backspace)}},
    {"ctrl_1_has_no_code", "\x1b[49;5u", {0, sc(N1)}, kb::kCtrl, false, true},
    {"up_with_numlock", "\x1b[1;129A", {0, sc(Up)}, kb::kNumLock, true},
    {"f3_with_capslock", "\x1b[13;65~", {0, sc(F3)}, kb::kCapsLock},
    {"left_shift_alone", "\x1b[57441;2u", {0, sc(LeftShift)}, kb::kLeftShift, false, true},
    {"right_shift_alone", "\x1b[57447;2u", {0, sc(RightShift)}, kb::kRightShift, false, true},
    {"right_ctrl_alone", "\x1b[57448;5u", {0, sc(LeftCtrl)}, kb::kCtrl, true, true},
    {"num_lock_key", "\x1b[57360;129u", {0, sc(NumLock)}, kb::kNumLock, false, true},
    {"caps_lock_key", "\x1b[57358u", {0, sc(CapsLock)}, 0, false, true},
    {"keypad_7_numlock", "\x1b[57406;129u", {'7', sc(Home)}, kb::kNumLock},
    {"keypad_7_no_numlock", "\x1b[57406u", {0, sc(Home)}},
    {"keypad_enter", "\x1b[57414u", {13, sc(Enter)}, 0, true},
    {"keypad_up", "\x1b[57419u", {0, sc(Up)}},
    {"utf8_key", "\x1b[233u", {0x82, 0}},
};
INSTANTIATE_TEST_SUITE_P(Kitty, DecodeOne, ::testing::ValuesIn(kKitty),
                         [](const auto& info) { return std::string(info.param.name); });

// The inputs go through decode_all, so this also covers what the timeout does with an unfinished
// one: the lone "\xc3" waits for its second byte and must then vanish without giving a key.
TEST(KeyDecoder, DropsWhatHasNoKey) {
    const char* const inputs[] = {
        "\x1b[?9u",        // kitty flags reply
        "\x1b[97;1:3u",    // key release
        "\x1b[?62;22c",    // device attributes reply
        "\xe4\xb8\xad",    // a character code page 437 lacks
        "\xff",            // not UTF-8
        "\xc3",            // truncated UTF-8
        "\x1b[99;99;99X",  // unknown CSI
        // Replies to the start-up queries that come too late to be taken for replies:
        "\x1b_Gi=31;OK\x1b\\",                // kitty graphics
        "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\",  // kitty graphics, refused
        "\x1b[6;16;8t",                       // cell size
        "\x1b[?2;0;800;480S",                 // largest sixel image
    };
    for (const char* in : inputs) EXPECT_TRUE(decode_all(in).empty()) << in;
}

// The keys decoded from bytes fed in reads of `piece` bytes, all at one moment, then
// settled: written out one a line, so a difference reads.
std::string keys_in_reads(std::string_view bytes, std::size_t piece) {
    KeyDecoder d;
    std::vector<KeyPress> out;
    // substr shortens the last piece when fewer bytes are left. Since the moment is 0 for each
    // piece, no timeout can fall between two reads and the cuts are the sole difference.
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        d.feed(bytes.substr(at, piece), pc::Nanos{0}, out);
    d.timeout(pc::Nanos{1s}, out);
    std::ostringstream os;
    for (const KeyPress& k : out)
        os << int(k.key.ch) << "/" << int(k.key.scan) << " flags " << int(k.flags)
           << (k.prefixed ? " prefixed" : "") << (k.modifier_only ? " modifier" : "") << "\n";
    // Part of the compared text, so a flags reply that is recognised in one cut and missed in
    // another also fails.
    os << "kitty " << d.kitty_seen();
    return os.str();
}

// A file that is not there gives an empty string and no error, which the caller uses to tell that
// it must skip.
std::string finding(const char* name) {
    const std::filesystem::path p =
        std::filesystem::path(KELPOT_SOURCE_DIR) / ".." / "shared" / "findings" / name;
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// However the bytes are cut into reads, the same keys come out: a terminal string too long
// to be a reply is typed keys whether its terminator came in the same read or later.
TEST(KeyDecoder, TheSameKeysHoweverTheReadsAreCut) {
    // With 600 letters the string is past the length the decoder accepts as a reply; the row with
    // 500 stays within it. Both end in the terminator ESC backslash.
    const std::string long_string = "\x1b_" + std::string(600, 'a') + "\x1b\\";
    struct Case {
        const char* name;
        std::string bytes;
        const char* finding;  // instead of bytes: a file of the fuzzers' (three bytes of its own)
    } cases[] = {
        {"a long string ended", long_string + "y", nullptr},
        {"a string within the bound", "\x1b_" + std::string(500, 'a') + "\x1b\\y", nullptr},
        {"a long sequence", "\x1b[" + std::string(100, '1') + "~y", nullptr},
        {"found: typed keys lost", "", "keys-apc-cap.bin"},
        {"found: minimised", "", "keys-depend-on-pieces.min.bin"},
    };
    for (const auto& c : cases) {
        std::string bytes = c.bytes;
        if (c.finding) {
            bytes = finding(c.finding);
            // Covers the absent file, which has size 0, and guards the erase of the first three
            // bytes below. The skip is printed so that a run without these files does not look
            // like a full one.
            if (bytes.size() < 3) {
                std::cout << "skipped " << c.name << ": ../shared/findings/" << c.finding
                          << " is not there\n";
                continue;
            }
            bytes.erase(0, 3);
        }
        // A piece larger than the input feeds it in one read; this result is the measure for the
        // others.
        const std::string whole = keys_in_reads(bytes, bytes.size() + 1);
        // Pieces of one byte cut at every position, inside ESC sequences and between the two bytes
        // of the terminator; the larger sizes move the cuts to other places.
        for (std::size_t piece = 1; piece <= 9; ++piece)
            EXPECT_EQ(keys_in_reads(bytes, piece), whole) << c.name << ", in reads of " << piece;
    }
    // The 600 letters are typed keys (and the final y), not swallowed as a reply.
    EXPECT_EQ(decode_all(long_string + "y").back().key, (Key{'y', sc(Y)}));
    // At least 600 letters and the y. It is a lower bound because the bytes around the letters can
    // give keys of their own.
    EXPECT_GE(decode_all(long_string + "y").size(), 601u);
    // Within the bound the 500 letters are swallowed as a reply, and just the y remains.
    EXPECT_EQ(decode_all("\x1b_" + std::string(500, 'a') + "\x1b\\y").size(), 1u);
}

// Checked straight after the feed, without a timeout: the complete reply must be recognised at
// once and produce no key.
TEST(KeyDecoder, KittyFlagsReplyIsSeen) {
    KeyDecoder d;
    std::vector<KeyPress> out;
    d.feed("\x1b[?13u", pc::Nanos{0}, out);
    EXPECT_TRUE(d.kitty_seen());
    EXPECT_TRUE(out.empty());
}

TEST(KeyDecoder, SequenceOfKeysInOneFeed) {
    const auto out = decode_all("y\x1b[Ab\r");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].key, (Key{'y', sc(Y)}));
    EXPECT_EQ(out[1].key, (Key{0, sc(Up)}));
    EXPECT_EQ(out[2].key, (Key{'b', sc(B)}));
    EXPECT_EQ(out[3].key, (Key{13, sc(Enter)}));
}

// A control byte cannot stand inside the sequence, so the begun "\x1b[1" is dropped while the 03h
// that broke it still counts as Ctrl+C, and decoding goes on with the x.
TEST(KeyDecoder, MalformedSequenceDropsOnlyItself) {
    const auto out = decode_all("\x1b[1\x03x");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].key, (Key{3, sc(C)}));
    EXPECT_EQ(out[1].key, (Key{'x', sc(X)}));
}

// The Esc timeout: a lone ESC waits, then is the Esc key; bytes within the timeout join it.
TEST(KeyDecoder, EscTimeout) {
    // The moment is handed to the decoder with the bytes, so the waits are tested without sleeping
    // and the result does not depend on the machine's speed.
    struct Step {
        std::string bytes;
        pc::Nanos at;
    };
    struct TimedCase {
        const char* name;
        std::vector<Step> steps;
        // The time by which the input must be settled, and so an upper limit for the deadline the
        // decoder reports.
        pc::Nanos settle_at;
        std::vector<Key> keys;
    };
    // The rows close in on a wait of 30 ms: a lone ESC is settled at 30, a letter at 31 comes too
    // late to join it, and "[A" at 10 still makes Up. Late bytes count as fresh keys, so "[" at 40
    // is a plain bracket after Esc.
    const TimedCase cases[] = {
        {"lone_esc", {{"\x1b", 0ms}}, 30ms, {{27, sc(Esc)}}},
        {"esc_then_bracket_within", {{"\x1b", 0ms}, {"[A", 10ms}}, 100ms, {{0, sc(Up)}}},
        {"esc_then_bracket_after",
         {{"\x1b", 0ms}, {"[", 40ms}},
         200ms,
         {{27, sc(Esc)}, {'[', sc(LeftBracket)}}},
        {"esc_then_letter_after",
         {{"\x1b", 0ms}, {"a", 31ms}},
         200ms,
         {{27, sc(Esc)}, {'a', sc(A)}}},
        {"esc_bracket_cut_short", {{"\x1b[", 0ms}}, 30ms, {{0, sc(LeftBracket)}}},
        {"esc_esc", {{"\x1b\x1b", 0ms}}, 30ms, {{0, sc(Esc)}}},
        {"split_csi", {{"\x1b[1;", 0ms}, {"5A", 5ms}}, 100ms, {{0, 141}}},
        {"split_utf8", {{"\xe2\x94", 0ms}, {"\x80", 5ms}}, 100ms, {{0xC4, 0}}},
        {"split_kitty", {{"\x1b[27;1", 0ms}, {"29u", 20ms}}, 100ms, {{27, sc(Esc)}}},
        // A graphics reply in pieces is no key, and the key after it is.
        {"split_graphics_reply",
         {{"\x1b_Gi=3", 0ms}, {"1;OK\x1b", 5ms}, {"\\y", 10ms}},
         100ms,
         {{'y', sc(Y)}}},
        // Alt+_ alone has no terminator: after the timeout it is that key, and what was
        // typed within it follows.
        {"alt_underscore", {{"\x1b_", 0ms}, {"y", 5ms}}, 100ms, {{0, 130}, {'y', sc(Y)}}},
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        std::vector<KeyPress> out;
        for (const auto& s : c.steps) d.feed(s.bytes, s.at, out);
        // Either something is still waiting, and then there must be a deadline, or the keys are
        // already complete. No deadline with keys missing would leave a caller waiting for good.
        ASSERT_TRUE(d.deadline().has_value() || out.size() == c.keys.size()) << c.name;
        if (d.deadline()) {
            // Nothing is settled before the deadline.
            const auto before = out.size();
            // One nanosecond early must change nothing, which fixes the deadline as the exact
            // moment and not a rough hint.
            d.timeout(*d.deadline() - 1ns, out);
            EXPECT_EQ(out.size(), before) << c.name;
            EXPECT_LE(*d.deadline(), c.settle_at) << c.name;
        }
        d.timeout(c.settle_at, out);
        // Once settled, no deadline may remain, or a caller that sleeps until it would keep waking
        // for nothing.
        EXPECT_FALSE(d.deadline()) << c.name;
        ASSERT_EQ(out.size(), c.keys.size()) << c.name;
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].key, c.keys[i]) << c.name << " #" << i;
    }
}

// Sets the plain Esc apart from Alt+Esc, which the decoder reports with character 0 and the Alt
// flag.
TEST(KeyDecoder, LoneEscHasNoModifiersForTheTrap) {
    const auto out = decode_all("\x1b");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].flags, 0);
    EXPECT_FALSE(out[0].prefixed);
}

TEST(EncodeKey, RoundTripsThroughTheDecoder) {
    // Compares keys without their flags, so {0, 84} stands for Shift+F1 by its scan code alone.
    // Characters above 7Fh are not in the list: encode_key gives them as a single code page byte,
    // but the decoder reads UTF-8, so they would not come back.
    const Key keys[] = {
        {'a', sc(A)},    {'Y', sc(Y)},    {13, sc(Enter)}, {8, sc(Backspace)},
        {9, sc(Tab)},    {27, sc(Esc)},   {3, sc(C)},      {0, sc(F1)},
        {0, sc(F4)},     {0, sc(F5)},     {0, sc(F10)},    {0, 133},
        {0, 134},        {0, 84},         {0, 98},         {0, 140},
        {0, sc(Up)},     {0, sc(Down)},   {0, sc(Left)},   {0, sc(Right)},
        {0, sc(Home)},   {0, sc(End)},    {0, sc(PageUp)}, {0, sc(PageDown)},
        {0, sc(Insert)}, {0, sc(Delete)}, {0, 141},        {0, 115},
        {0, 161},        {0, sc(Tab)},    {0, sc(A)},      {0, 120},
        {0, sc(Esc)},    {0, 3},
    };
    for (Key k : keys) {
        const std::string bytes = keys::encode_key(k);
        ASSERT_FALSE(bytes.empty()) << int(k.ch) << "/" << int(k.scan);
        // decode_all ends with a timeout, which the plain Esc needs: its encoding is a lone ESC
        // that would otherwise stay pending.
        const auto out = decode_all(bytes);
        ASSERT_EQ(out.size(), 1u) << int(k.ch) << "/" << int(k.scan);
        EXPECT_EQ(out[0].key, k) << int(k.ch) << "/" << int(k.scan);
    }
    // Characters above 7Fh go to the child as their code page byte, not as UTF-8.
    EXPECT_EQ(keys::encode_key(Key{0x82, 0}), "\x82");
    EXPECT_EQ(keys::encode_key(Key{0, sc(F1)}), "\x1bOP");
    EXPECT_EQ(keys::encode_key(Key{0, 141}), "\x1b[1;5A");
    // A scan code without an encoding gives an empty string, so the caller has nothing to send.
    EXPECT_EQ(keys::encode_key(Key{0, 250}), "");
}

}  // namespace
