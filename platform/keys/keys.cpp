// SPDX-License-Identifier: MIT
#include "keys/keys.hpp"

#include <array>
#include <charconv>

#include "pc/keyboard.hpp"
#include "text/cp437.hpp"
#include "text/utf8.hpp"

namespace keys {

namespace {

using pc::code_of;
using pc::Key;
using pc::KeyPress;
using pc::ScanCode;
namespace kb = pc::kbflag;

// ---------------------------------------------------------------------------------------
// The US layout.

constexpr std::string_view kShiftedFrom = "`1234567890-=[]\\;',./";
constexpr std::string_view kShiftedTo = "~!@#$%^&*()_+{}|:\"<>?";

constexpr std::array<std::uint8_t, 128> make_scan_table() {
    std::array<std::uint8_t, 128> t{};
    auto set = [&t](std::string_view keys, std::uint8_t first) {
        for (char c : keys) t[static_cast<unsigned char>(c)] = first++;
    };
    set("1234567890-=", code_of(ScanCode::N1));
    set("qwertyuiop[]", code_of(ScanCode::Q));
    set("asdfghjkl;'`", code_of(ScanCode::A));
    set("\\zxcvbnm,./", code_of(ScanCode::Backslash));
    for (std::size_t i = 0; i < kShiftedFrom.size(); ++i)
        t[static_cast<unsigned char>(kShiftedTo[i])] =
            t[static_cast<unsigned char>(kShiftedFrom[i])];
    for (char c = 'a'; c <= 'z'; ++c)
        t[static_cast<unsigned char>(c - 'a' + 'A')] = t[static_cast<unsigned char>(c)];
    t[' '] = code_of(ScanCode::Space);
    return t;
}
constexpr auto kScan = make_scan_table();

char32_t us_shift(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    auto at = kShiftedFrom.find(static_cast<char>(c));
    return at == std::string_view::npos ? c : static_cast<char32_t>(kShiftedTo[at]);
}

bool is_shifted_ascii(char32_t c) {
    return (c >= 'A' && c <= 'Z') ||
           kShiftedTo.find(static_cast<char>(c)) != std::string_view::npos;
}

// ---------------------------------------------------------------------------------------
// PC extended codes.

// The extended codes that are no key's scan code, beside those of the tables below.
namespace ext {
constexpr std::uint8_t kCtrl2 = 3;  // Ctrl+2, the NUL character's key
constexpr std::uint8_t kCtrlTab = 148;
constexpr std::uint8_t kAltTab = 165;
constexpr std::uint8_t kAlt1 = 120;  // Alt+1 .. Alt+= on the top row, in its order
constexpr std::uint8_t kAltEquals = 131;
// From a top-row key's scan code to its Alt code.
constexpr int kAltRowOffset = kAlt1 - code_of(ScanCode::N1);
}  // namespace ext

struct NavKey {
    std::string_view csi;  // final letter, or number and '~'
    std::uint8_t plain, ctrl, alt;
};
constexpr std::array<NavKey, 11> kNav = {{
    {"H", code_of(ScanCode::Home), 119, 151},
    {"A", code_of(ScanCode::Up), 141, 152},
    {"5~", code_of(ScanCode::PageUp), 132, 153},
    {"D", code_of(ScanCode::Left), 115, 155},
    {"E", code_of(ScanCode::KpCenter), 143, 0},
    {"C", code_of(ScanCode::Right), 116, 157},
    {"F", code_of(ScanCode::End), 117, 159},
    {"B", code_of(ScanCode::Down), 145, 160},
    {"6~", code_of(ScanCode::PageDown), 118, 161},
    {"2~", code_of(ScanCode::Insert), 146, 162},
    {"3~", code_of(ScanCode::Delete), 147, 163},
}};
enum Nav { kHome, kUp, kPgUp, kLeft, kCenter, kRight, kEnd, kDown, kPgDn, kIns, kDel };

struct FKey {
    std::string_view csi;
    std::uint8_t plain, shift, ctrl, alt;
};
constexpr std::array<FKey, 12> kFKeys = {{
    {"P", code_of(ScanCode::F1), 84, 94, 104},
    {"Q", code_of(ScanCode::F2), 85, 95, 105},
    {"R", code_of(ScanCode::F3), 86, 96, 106},
    {"S", code_of(ScanCode::F4), 87, 97, 107},
    {"15~", code_of(ScanCode::F5), 88, 98, 108},
    {"17~", code_of(ScanCode::F6), 89, 99, 109},
    {"18~", code_of(ScanCode::F7), 90, 100, 110},
    {"19~", code_of(ScanCode::F8), 91, 101, 111},
    {"20~", code_of(ScanCode::F9), 92, 102, 112},
    {"21~", code_of(ScanCode::F10), 93, 103, 113},
    {"23~", 133, 135, 137, 139},
    {"24~", 134, 136, 138, 140},
}};

struct Mods {
    bool shift = false, alt = false, ctrl = false;
    std::uint8_t locks = 0;  // kNumLock | kCapsLock
};

// The bits of an xterm/kitty modifier parameter, which is 1 + the bits (super 8, hyper
// 16 and meta 32 have no PC key).
namespace modbit {
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kCapsLock = 64;
constexpr int kNumLock = 128;
}  // namespace modbit

Mods mods_from_param(int param) {
    Mods m;
    const int bits = param > 0 ? param - 1 : 0;
    m.shift = bits & modbit::kShift;
    m.alt = bits & modbit::kAlt;
    m.ctrl = bits & modbit::kCtrl;
    if (bits & modbit::kCapsLock) m.locks |= kb::kCapsLock;
    if (bits & modbit::kNumLock) m.locks |= kb::kNumLock;
    return m;
}

std::uint8_t flags_of(const Mods& m) {
    std::uint8_t f = m.locks;
    if (m.shift) f |= kb::kLeftShift;
    if (m.ctrl) f |= kb::kCtrl;
    if (m.alt) f |= kb::kAlt;
    return f;
}

KeyPress press(Key k, const Mods& m, bool prefixed = false) {
    return KeyPress{k, flags_of(m), prefixed, false};
}

// A press the PC keyboard has no buffer code for: it counts, nothing is buffered.
KeyPress no_code(std::uint8_t scan, const Mods& m, bool prefixed = false) {
    return KeyPress{Key{0, scan}, flags_of(m), prefixed, true};
}

KeyPress nav_key(Nav which, const Mods& m, bool prefixed) {
    const NavKey& n = kNav[which];
    const std::uint8_t code = m.ctrl ? n.ctrl : m.alt ? n.alt : n.plain;
    if (code == 0) return no_code(n.plain, m, prefixed);
    return press(Key{0, code}, m, prefixed);
}

KeyPress f_key(int index, const Mods& m) {
    const FKey& f = kFKeys[static_cast<std::size_t>(index)];
    const std::uint8_t code = m.alt ? f.alt : m.ctrl ? f.ctrl : m.shift ? f.shift : f.plain;
    return press(Key{0, code}, m);
}

enum class Special { Enter, Tab, Backspace, Esc };

KeyPress special_key(Special s, const Mods& m, bool prefixed = false) {
    switch (s) {
        case Special::Enter:
            return press(m.alt    ? Key{0, code_of(ScanCode::Enter)}
                         : m.ctrl ? Key{10, code_of(ScanCode::Enter)}
                                  : Key{13, code_of(ScanCode::Enter)},
                         m, prefixed);
        case Special::Tab:
            return press(m.alt     ? Key{0, ext::kAltTab}
                         : m.ctrl  ? Key{0, ext::kCtrlTab}
                         : m.shift ? Key{0, code_of(ScanCode::Tab)}
                                   : Key{9, code_of(ScanCode::Tab)},
                         m);
        case Special::Backspace:
            return press(m.alt    ? Key{0, code_of(ScanCode::Backspace)}
                         : m.ctrl ? Key{127, code_of(ScanCode::Backspace)}
                                  : Key{8, code_of(ScanCode::Backspace)},
                         m);
        case Special::Esc:
            return press(m.alt ? Key{0, code_of(ScanCode::Esc)} : Key{27, code_of(ScanCode::Esc)},
                         m);
    }
    return no_code(0, m);
}

// A character key. ch is the character the key produces with its modifiers applied (shift
// and locks); scan the key's US-layout scan code; ident the unshifted ASCII key that
// Ctrl and Alt combinations go by (0 when the key has none).
std::optional<KeyPress> char_key(char32_t ch, const Mods& m, std::uint8_t scan, char32_t ident) {
    if (m.alt && !m.ctrl && ident) {
        if (ident == ' ') return press(Key{' ', code_of(ScanCode::Space)}, m);
        if (scan >= code_of(ScanCode::N1) && scan <= code_of(ScanCode::Equals))
            return press(Key{0, static_cast<std::uint8_t>(scan + ext::kAltRowOffset)}, m);
        return press(Key{0, scan}, m);
    }
    if (m.ctrl && ident) {
        if (ident >= 'a' && ident <= 'z')
            return press(Key{static_cast<std::uint8_t>(ident & 0x1F), scan}, m);
        switch (ident) {
            case '[':
                return press(Key{27, scan}, m);
            case '\\':
                return press(Key{28, scan}, m);
            case ']':
                return press(Key{29, scan}, m);
            case '6':
                return press(Key{30, scan}, m);
            case '-':
                return press(Key{31, scan}, m);
            case '2':
                return press(Key{0, ext::kCtrl2}, m);
            case ' ':
                return press(Key{' ', code_of(ScanCode::Space)}, m);
            default:
                return no_code(scan, m);
        }
    }
    if (ch < 0x80) return press(Key{static_cast<std::uint8_t>(ch), scan}, m);
    const auto cp = text::unicode_to_cp437(ch);
    if (!cp) return std::nullopt;
    return press(Key{*cp, scan}, m);
}

// A character typed as a legacy byte or UTF-8 text (shift already applied by the terminal).
std::optional<KeyPress> typed_char(char32_t ch, Mods m) {
    if (ch < 0x80) {
        if (is_shifted_ascii(ch)) m.shift = true;
        char32_t ident = ch;
        if (ch >= 'A' && ch <= 'Z')
            ident = ch - 'A' + 'a';
        else if (auto at = kShiftedTo.find(static_cast<char>(ch)); at != std::string_view::npos)
            ident = static_cast<char32_t>(kShiftedFrom[at]);
        return char_key(ch, m, kScan[ch], ident);
    }
    return char_key(ch, m, 0, 0);
}

// ---------------------------------------------------------------------------------------
// Kitty keyboard protocol key codes: the functional keys are private-use code points.

namespace kitty {
constexpr std::uint32_t kFirstFunctional = 0xE000;  // the private use area
constexpr std::uint32_t kLastFunctional = 0xF8FF;
constexpr std::uint32_t kCapsLock = 57358;
constexpr std::uint32_t kScrollLock = 57359;
constexpr std::uint32_t kNumLock = 57360;
constexpr std::uint32_t kKp0 = 57399;  // KP_0 .. KP_9 follow in order
constexpr std::uint32_t kKpDecimal = 57409;
constexpr std::uint32_t kKpDivide = 57410;
constexpr std::uint32_t kKpMultiply = 57411;
constexpr std::uint32_t kKpSubtract = 57412;
constexpr std::uint32_t kKpAdd = 57413;
constexpr std::uint32_t kKpEnter = 57414;
constexpr std::uint32_t kKpEqual = 57415;
constexpr std::uint32_t kKpSeparator = 57416;
constexpr std::uint32_t kKpLeft = 57417;
constexpr std::uint32_t kKpRight = 57418;
constexpr std::uint32_t kKpUp = 57419;
constexpr std::uint32_t kKpDown = 57420;
constexpr std::uint32_t kKpPageUp = 57421;
constexpr std::uint32_t kKpPageDown = 57422;
constexpr std::uint32_t kKpHome = 57423;
constexpr std::uint32_t kKpEnd = 57424;
constexpr std::uint32_t kKpInsert = 57425;
constexpr std::uint32_t kKpDelete = 57426;
constexpr std::uint32_t kKpBegin = 57427;
// The modifier keys. Hyper and meta (57445-57446, 57451-57452) have no PC key: like any
// functional key without an entry below, they count as a press with no code.
constexpr std::uint32_t kLeftShift = 57441;
constexpr std::uint32_t kLeftControl = 57442;
constexpr std::uint32_t kLeftAlt = 57443;
constexpr std::uint32_t kLeftSuper = 57444;
constexpr std::uint32_t kRightShift = 57447;
constexpr std::uint32_t kRightControl = 57448;
constexpr std::uint32_t kRightAlt = 57449;
constexpr std::uint32_t kRightSuper = 57450;
// The event type subparameter of a key release (1 press, 2 repeat).
constexpr std::uint32_t kRelease = 3;
}  // namespace kitty

// The keypad's digit keys KP_0 .. KP_9 and KP_DECIMAL: their scan codes, and the
// navigation keys they are without Num Lock.
constexpr std::array<std::uint8_t, 11> kKpScan = {
    code_of(ScanCode::Insert),   code_of(ScanCode::End),   code_of(ScanCode::Down),
    code_of(ScanCode::PageDown), code_of(ScanCode::Left),  code_of(ScanCode::KpCenter),
    code_of(ScanCode::Right),    code_of(ScanCode::Home),  code_of(ScanCode::Up),
    code_of(ScanCode::PageUp),   code_of(ScanCode::Delete)};
constexpr std::array<Nav, 11> kKpNav = {kIns,   kEnd,  kDown, kPgDn, kLeft, kCenter,
                                        kRight, kHome, kUp,   kPgUp, kDel};

// ---------------------------------------------------------------------------------------
// The key sequences, by CSI final byte and first parameter.

enum class Does : std::uint8_t {
    Nav,         // a navigation key (arg: Nav)
    FKey,        // a function key (arg: its index in kFKeys)
    Special,     // Enter, Tab, Backspace or Esc (arg: Special)
    BackTab,     // Shift+Tab
    Lock,        // a lock key: it counts, nothing is buffered
    Modifier,    // a modifier key alone (arg: its shift flag)
    KpDigit,     // a keypad digit or the decimal point (arg: 0 .. 10)
    KpOperator,  // / * - + on the keypad (arg: the character)
    KpChar,      // = and , on the keypad (arg: the character)
};

// The number of an entry that the final byte alone names (no key is numbered 0).
constexpr std::uint32_t kAnyNumber = 0;

struct SeqKey {
    char final;
    std::uint32_t number;
    Does does;
    std::uint8_t arg;
    std::uint8_t scan;
    bool prefixed;  // the PC keyboard sends it with the E0 prefix
};

constexpr SeqKey nav(char final, std::uint32_t number, Nav key, bool prefixed = true) {
    return {final, number, Does::Nav, static_cast<std::uint8_t>(key), 0, prefixed};
}
constexpr SeqKey fkey(char final, std::uint32_t number, std::uint8_t index) {
    return {final, number, Does::FKey, index, 0, false};
}
constexpr SeqKey special(char final, std::uint32_t number, Special key, bool prefixed = false) {
    return {final, number, Does::Special, static_cast<std::uint8_t>(key), 0, prefixed};
}
constexpr SeqKey lock(std::uint32_t number, ScanCode scan) {
    return {'u', number, Does::Lock, 0, code_of(scan), false};
}
constexpr SeqKey modifier(std::uint32_t number, ScanCode scan, std::uint8_t flag, bool prefixed) {
    return {'u', number, Does::Modifier, flag, code_of(scan), prefixed};
}
constexpr SeqKey kp_digit(std::uint8_t digit) {
    return {'u', kitty::kKp0 + digit, Does::KpDigit, digit, 0, false};
}
constexpr SeqKey kp_operator(std::uint32_t number, char ch, ScanCode scan, bool prefixed = false) {
    return {'u', number, Does::KpOperator, static_cast<std::uint8_t>(ch), code_of(scan), prefixed};
}
constexpr SeqKey kp_char(std::uint32_t number, char ch, ScanCode scan) {
    return {'u', number, Does::KpChar, static_cast<std::uint8_t>(ch), code_of(scan), false};
}

constexpr auto kSeqKeys = std::to_array<SeqKey>({
    // xterm cursor and function keys: CSI [1 ; modifier] letter, or SS3 letter.
    nav('A', kAnyNumber, kUp),
    nav('B', kAnyNumber, kDown),
    nav('C', kAnyNumber, kRight),
    nav('D', kAnyNumber, kLeft),
    nav('E', kAnyNumber, kCenter, false),
    nav('H', kAnyNumber, kHome),
    nav('F', kAnyNumber, kEnd),
    fkey('P', kAnyNumber, 0),
    fkey('Q', kAnyNumber, 1),
    fkey('R', kAnyNumber, 2),
    fkey('S', kAnyNumber, 3),
    {'Z', kAnyNumber, Does::BackTab, 0, 0, false},
    // The editing keypad and function keys: CSI number [; modifier] ~ (1 and 4 from the
    // vt220 and the Linux console, 7 and 8 from rxvt).
    nav('~', 1, kHome),
    nav('~', 7, kHome),
    nav('~', 2, kIns),
    nav('~', 3, kDel),
    nav('~', 4, kEnd),
    nav('~', 8, kEnd),
    nav('~', 5, kPgUp),
    nav('~', 6, kPgDn),
    fkey('~', 11, 0),
    fkey('~', 12, 1),
    fkey('~', 13, 2),
    fkey('~', 14, 3),
    fkey('~', 15, 4),
    fkey('~', 17, 5),
    fkey('~', 18, 6),
    fkey('~', 19, 7),
    fkey('~', 20, 8),
    fkey('~', 21, 9),
    fkey('~', 23, 10),
    fkey('~', 24, 11),
    // The kitty keyboard protocol: CSI code [: shifted : base] [; modifier [: event]] u.
    special('u', 27, Special::Esc),
    special('u', 13, Special::Enter),
    special('u', 9, Special::Tab),
    special('u', 127, Special::Backspace),
    special('u', 8, Special::Backspace),
    lock(kitty::kCapsLock, ScanCode::CapsLock),
    lock(kitty::kScrollLock, ScanCode::ScrollLock),
    lock(kitty::kNumLock, ScanCode::NumLock),
    modifier(kitty::kLeftShift, ScanCode::LeftShift, kb::kLeftShift, false),
    modifier(kitty::kLeftControl, ScanCode::LeftCtrl, kb::kCtrl, false),
    modifier(kitty::kLeftAlt, ScanCode::LeftAlt, kb::kAlt, false),
    modifier(kitty::kLeftSuper, ScanCode::LeftWin, 0, true),
    modifier(kitty::kRightShift, ScanCode::RightShift, kb::kRightShift, false),
    modifier(kitty::kRightControl, ScanCode::LeftCtrl, kb::kCtrl, true),
    modifier(kitty::kRightAlt, ScanCode::LeftAlt, kb::kAlt, true),
    modifier(kitty::kRightSuper, ScanCode::RightWin, 0, true),
    kp_digit(0),
    kp_digit(1),
    kp_digit(2),
    kp_digit(3),
    kp_digit(4),
    kp_digit(5),
    kp_digit(6),
    kp_digit(7),
    kp_digit(8),
    kp_digit(9),
    kp_digit(10),  // KP_DECIMAL
    kp_operator(kitty::kKpDivide, '/', ScanCode::KpDivide, true),
    kp_operator(kitty::kKpMultiply, '*', ScanCode::KpMultiply),
    kp_operator(kitty::kKpSubtract, '-', ScanCode::KpMinus),
    kp_operator(kitty::kKpAdd, '+', ScanCode::KpPlus),
    special('u', kitty::kKpEnter, Special::Enter, true),
    kp_char(kitty::kKpEqual, '=', ScanCode::Equals),
    kp_char(kitty::kKpSeparator, ',', ScanCode::Comma),
    nav('u', kitty::kKpLeft, kLeft, false),
    nav('u', kitty::kKpRight, kRight, false),
    nav('u', kitty::kKpUp, kUp, false),
    nav('u', kitty::kKpDown, kDown, false),
    nav('u', kitty::kKpPageUp, kPgUp, false),
    nav('u', kitty::kKpPageDown, kPgDn, false),
    nav('u', kitty::kKpHome, kHome, false),
    nav('u', kitty::kKpEnd, kEnd, false),
    nav('u', kitty::kKpInsert, kIns, false),
    nav('u', kitty::kKpDelete, kDel, false),
    nav('u', kitty::kKpBegin, kCenter, false),
});
static_assert(kitty::kKp0 + 10 == kitty::kKpDecimal);

const SeqKey* find_seq_key(char final, std::uint32_t number) {
    for (const SeqKey& k : kSeqKeys)
        if (k.final == final && (k.number == kAnyNumber || k.number == number)) return &k;
    return nullptr;
}

std::optional<KeyPress> seq_key(const SeqKey& k, const Mods& m) {
    switch (k.does) {
        case Does::Nav:
            return nav_key(static_cast<Nav>(k.arg), m, k.prefixed);
        case Does::FKey:
            return f_key(k.arg, m);
        case Does::Special:
            return special_key(static_cast<Special>(k.arg), m, k.prefixed);
        case Does::BackTab: {
            Mods s = m;
            s.shift = true;
            return special_key(Special::Tab, s);
        }
        case Does::Lock:
            return no_code(k.scan, m);
        case Does::Modifier: {
            KeyPress kp = no_code(k.scan, m, k.prefixed);
            // The right Shift alone reads as itself, not as the left one the terminal's
            // shift bit stands for.
            if (k.arg == kb::kRightShift) kp.flags &= static_cast<std::uint8_t>(~kb::kLeftShift);
            kp.flags |= k.arg;
            return kp;
        }
        case Does::KpDigit: {
            const std::size_t d = k.arg;
            const bool num = (m.locks & kb::kNumLock) && !m.shift;
            // Digits with Num Lock, else the navigation keys.
            if (!num) return nav_key(kKpNav[d], m, false);
            if (m.ctrl || m.alt) return no_code(kKpScan[d], m);
            return press(Key{static_cast<std::uint8_t>(d == 10 ? '.' : '0' + d), kKpScan[d]}, m);
        }
        case Does::KpOperator:
            return m.ctrl || m.alt ? no_code(k.scan, m, k.prefixed)
                                   : press(Key{k.arg, k.scan}, m, k.prefixed);
        case Does::KpChar:
            return char_key(k.arg, m, k.scan, k.arg);
    }
    return no_code(0, m);
}

// A kitty key event with no entry in the table: another functional key, or a text key.
std::optional<KeyPress> kitty_text_key(std::uint32_t code, std::uint32_t shifted,
                                       std::uint32_t base, const Mods& m) {
    if (code >= kitty::kFirstFunctional && code <= kitty::kLastFunctional) return no_code(0, m);
    if (code < 32) return no_code(0, m);

    // A text key. base is its key on the US layout, which gives the scan code and what
    // Ctrl and Alt combinations go by.
    const char32_t ident = base && base < 0x80 ? base : code < 0x80 ? code : 0;
    const std::uint8_t scan = ident ? kScan[ident] : 0;
    char32_t ch = code;
    const bool caps = m.locks & kb::kCapsLock;
    if (code >= 'a' && code <= 'z') {
        ch = (m.shift != caps) ? code - 'a' + 'A' : code;
    } else if (m.shift) {
        ch = shifted ? shifted : code < 0x80 ? us_shift(code) : code;
    } else if (caps && shifted) {
        ch = shifted;
    }
    auto kp = char_key(ch, m, scan, ident);
    if (!kp) return no_code(scan, m);
    return kp;
}

// ---------------------------------------------------------------------------------------
// The byte parser.

constexpr char kEsc = '\x1b';

struct Parsed {
    std::size_t consumed = 0;  // 0: incomplete, wait for more
    std::optional<KeyPress> key;
};

// Decodes one UTF-8 character; consumed 0 when incomplete, key empty when invalid.
Parsed parse_text(std::string_view s, bool settle, const Mods& m) {
    const auto b = static_cast<unsigned char>(s[0]);
    if (b < 0x80) {
        switch (b) {
            case 0x00:
                return {1, char_key(0, Mods{false, m.alt, true, 0}, code_of(ScanCode::N2), '2')};
            case 0x08:
            case 0x7F:
                return {1, special_key(Special::Backspace, m)};
            case 0x09:
                return {1, special_key(Special::Tab, m)};
            case 0x0D:
                return {1, special_key(Special::Enter, m)};
            case 0x0A: {
                Mods c = m;
                c.ctrl = true;
                return {1, special_key(Special::Enter, c)};
            }
            case 0x1B:
                return {1, special_key(Special::Esc, m)};
            default:
                break;
        }
        if (b < 0x20) {
            Mods c = m;
            c.ctrl = true;
            constexpr std::string_view kCtrlPunct = "\\]6-";  // 1C..1F
            const char32_t ident =
                b <= 0x1A ? static_cast<char32_t>('a' + b - 1) : kCtrlPunct[b - 0x1C];
            return {1, char_key(0, c, kScan[ident], ident)};
        }
        return {1, typed_char(b, m)};
    }
    const text::Utf8Char u = text::decode_utf8(s);
    if (u.status == text::Utf8Status::incomplete) return {settle ? u.length : 0, std::nullopt};
    if (u.status == text::Utf8Status::invalid) return {u.length, std::nullopt};
    return {u.length, typed_char(u.code, m)};
}

struct Field {
    std::array<std::optional<std::uint32_t>, 3> sub{};
};

// Splits CSI parameters "a:b:c;d:e" into fields of numeric subfields.
std::vector<Field> split_params(std::string_view p) {
    std::vector<Field> fields(1);
    std::size_t sub = 0;
    std::size_t i = 0;
    while (i < p.size()) {
        if (p[i] == ';') {
            fields.emplace_back();
            sub = 0;
            ++i;
        } else if (p[i] == ':') {
            ++sub;
            ++i;
        } else {
            std::size_t j = i;
            while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
            std::uint32_t v = 0;
            auto r = std::from_chars(p.data() + i, p.data() + j, v);
            if (r.ec == std::errc{} && sub < 3) fields.back().sub[sub] = v;
            i = j > i ? j : i + 1;
        }
    }
    return fields;
}

std::optional<KeyPress> csi_key(std::string_view params, char final, bool& kitty_seen) {
    if (!params.empty() && params[0] >= '<' && params[0] <= '?') {
        if (params[0] == '?' && final == 'u') kitty_seen = true;  // reply to the flags query
        return std::nullopt;
    }
    const auto fields = split_params(params);
    const std::uint32_t code = fields[0].sub[0].value_or(1);
    const int mod_param = fields.size() > 1 ? static_cast<int>(fields[1].sub[0].value_or(1)) : 1;
    const std::uint32_t event = fields.size() > 1 ? fields[1].sub[1].value_or(1) : 1;
    if (event == kitty::kRelease) return std::nullopt;
    const Mods m = mods_from_param(mod_param);
    if (const SeqKey* k = find_seq_key(final, code)) return seq_key(*k, m);
    if (final == 'u')
        return kitty_text_key(code, fields[0].sub[1].value_or(0), fields[0].sub[2].value_or(0), m);
    return std::nullopt;
}

constexpr std::size_t kMaxSequence = 64;
// The longest terminal reply string waited for.
constexpr std::size_t kMaxString = 512;

// s starts with ESC. settle: no more bytes are coming for it.
Parsed parse_escape(std::string_view s, bool settle, bool& kitty_seen) {
    Mods alt;
    alt.alt = true;
    if (s.size() < 2) return {settle ? 1u : 0u, special_key(Special::Esc, Mods{})};
    const char c = s[1];
    if (c == '[' || c == 'O') {
        // Linux console F1-F5: ESC [ [ A .. E.
        if (c == '[' && s.size() >= 3 && s[2] == '[') {
            if (s.size() < 4) return {settle ? 3u : 0u, std::nullopt};
            if (s[3] >= 'A' && s[3] <= 'E') return {4, f_key(s[3] - 'A', Mods{})};
            return {4, std::nullopt};
        }
        std::size_t i = 2;
        while (i < s.size() && i < kMaxSequence) {
            const auto b = static_cast<unsigned char>(s[i]);
            if (b >= 0x40 && b <= 0x7E) {  // final byte
                const std::string_view params = s.substr(2, i - 2);
                if (c == '[') return {i + 1, csi_key(params, static_cast<char>(b), kitty_seen)};
                // SS3: cursor and function keys, and the keypad in application mode.
                const Mods m = mods_from_param(
                    params.empty() ? 1
                                   : static_cast<int>(split_params(params)[0].sub[0].value_or(1)));
                if (b == 'M') return {i + 1, special_key(Special::Enter, m, true)};
                if (b >= 'p' && b <= 'y') {
                    return {i + 1,
                            press(Key{static_cast<std::uint8_t>('0' + (b - 'p')), kKpScan[b - 'p']},
                                  m)};
                }
                const std::string as_csi =
                    params.empty() ? std::string() : "1;" + std::string(params);
                return {i + 1, csi_key(as_csi, static_cast<char>(b), kitty_seen)};
            }
            if (b < 0x20 || b > 0x3F) return {i, std::nullopt};  // malformed: drop what came so far
            ++i;
        }
        if (i >= kMaxSequence) return {i, std::nullopt};
        if (!settle) return {0, std::nullopt};
        // Cut short: ESC [ or ESC O alone was Alt with that key; a longer remnant is junk.
        if (s.size() == 2) return {2, typed_char(static_cast<unsigned char>(c), alt)};
        return {s.size(), std::nullopt};
    }
    if (c == '_') {
        // An application program command (ESC _ ... ESC \\): a terminal's reply to the
        // graphics query, perhaps one that came too late. It is no key. Alt+_ typed alone
        // has no terminator and settles as that key.
        // Its terminator counts only within the bound, whether it came in the same read
        // or comes later: a longer string is taken for typed keys either way.
        const std::size_t st = s.substr(0, kMaxString).find("\x1b\\", 2);
        if (st != std::string_view::npos) return {st + 2, std::nullopt};
        if (!settle && s.size() < kMaxString) return {0, std::nullopt};
    }
    if (c == kEsc) {
        // ESC ESC: Alt+Esc, unless the second ESC starts an Alt-prefixed key sequence.
        if (s.size() == 2) return {settle ? 2u : 0u, special_key(Special::Esc, alt)};
        if (s[2] == '[' || s[2] == 'O') {
            Parsed inner = parse_escape(s.substr(1), settle, kitty_seen);
            if (inner.consumed == 0) return {0, std::nullopt};
            if (inner.consumed > 2 && inner.key) {
                inner.key->flags |= kb::kAlt;
                return {inner.consumed + 1, inner.key};
            }
        }
        return {2, special_key(Special::Esc, alt)};
    }
    // ESC and a key: that key with Alt.
    Parsed inner = parse_text(s.substr(1), settle, alt);
    if (inner.consumed == 0) return {0, std::nullopt};
    return {inner.consumed + 1, inner.key};
}

}  // namespace

std::uint8_t us_scan_code(std::uint8_t ascii) {
    switch (ascii) {
        case 27:
            return code_of(ScanCode::Esc);
        case 8:
        case 127:
            return code_of(ScanCode::Backspace);
        case 9:
            return code_of(ScanCode::Tab);
        case 13:
        case 10:
            return code_of(ScanCode::Enter);
        default:
            return ascii < 128 ? kScan[ascii] : 0;
    }
}

void KeyDecoder::drain(bool settle, std::vector<KeyPress>& out) {
    std::size_t at = 0;
    while (at < pending_.size()) {
        const std::string_view s = std::string_view(pending_).substr(at);
        const Parsed p =
            s[0] == kEsc ? parse_escape(s, settle, kitty_seen_) : parse_text(s, settle, Mods{});
        if (p.consumed == 0) break;
        if (p.key) out.push_back(*p.key);
        at += p.consumed;
    }
    pending_.erase(0, at);
}

void KeyDecoder::feed(std::string_view bytes, pc::Nanos now, std::vector<KeyPress>& out) {
    if (!pending_.empty() && now >= last_byte_ + kEscTimeout) drain(true, out);
    if (bytes.empty()) return;
    pending_.append(bytes);
    last_byte_ = now;
    drain(false, out);
}

std::optional<pc::Nanos> KeyDecoder::deadline() const {
    if (pending_.empty()) return std::nullopt;
    return last_byte_ + kEscTimeout;
}

void KeyDecoder::timeout(pc::Nanos now, std::vector<KeyPress>& out) {
    if (!pending_.empty() && now >= last_byte_ + kEscTimeout) drain(true, out);
}

std::string encode_key(pc::Key key) {
    if (key.ch != 0) return std::string(1, static_cast<char>(key.ch));
    const std::uint8_t code = key.scan;
    auto csi = [](std::string_view form, int mod) {
        std::string s = "\x1b[";
        if (mod == 1) return s.append(form);
        if (form.back() == '~') {
            s.append(form.substr(0, form.size() - 1));
        } else {
            s.append("1");
        }
        s.append(";").append(std::to_string(mod)).push_back(form.back());
        return s;
    };
    for (const NavKey& n : kNav) {
        if (code == n.plain) return csi(n.csi, 1);
        if (code == n.ctrl) return csi(n.csi, 5);
        if (n.alt && code == n.alt) return csi(n.csi, 3);
    }
    for (std::size_t i = 0; i < kFKeys.size(); ++i) {
        const FKey& f = kFKeys[i];
        if (code == f.plain) return i < 4 ? std::string("\x1bO").append(f.csi) : csi(f.csi, 1);
        if (code == f.shift) return csi(f.csi, 2);
        if (code == f.ctrl) return csi(f.csi, 5);
        if (code == f.alt) return csi(f.csi, 3);
    }
    switch (code) {
        case code_of(ScanCode::Esc):
            return "\x1b\x1b";
        case ext::kCtrl2:
            return std::string(1, '\0');
        case code_of(ScanCode::Backspace):
            return "\x1b\x7f";
        case code_of(ScanCode::Tab):
            return "\x1b[Z";
        case code_of(ScanCode::Enter):
            return "\x1b\r";
        case ext::kAltTab:
            return "\x1b\t";
        default:
            break;
    }
    // Alt with a character key: ESC and the unshifted character.
    const std::uint8_t scan = code >= ext::kAlt1 && code <= ext::kAltEquals
                                  ? static_cast<std::uint8_t>(code - ext::kAltRowOffset)
                                  : code;
    for (unsigned c = 0x21; c < 0x7F; ++c)
        if (!is_shifted_ascii(c) && kScan[c] == scan)
            return std::string("\x1b").append(1, static_cast<char>(c));
    return {};
}

}  // namespace keys
