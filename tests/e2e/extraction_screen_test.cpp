// SPDX-License-Identifier: MIT
// The extraction stage's screen: every line of a description on a row of its own, in order,
// directly above its Renaming line, and nothing of one archive's text in another's rows. A
// description whose last line has no line end gives the very screen that the same text
// ending in CR LF gives.
#include <set>

#include "e2e_common.hpp"

namespace e2e {
namespace {

struct Archive {
    std::string base;
    std::string description;
};

// The screen as it stands: per row its text and its colours, "fg/bg" when every cell agrees
// (a blank shows no foreground, so only its background counts), else run by run.
std::vector<std::string> screen_of(const Terminal& t) {
    std::vector<std::string> rows;
    for (int r = 1; r <= t.rows(); ++r) {
        std::set<std::string> fgs, bgs;
        std::vector<std::pair<std::string, int>> runs;
        for (int c = 1; c <= t.cols(); ++c) {
            const Cell cell = t.cell(r, c);
            const std::string fg = cell.ch == U' ' ? "" : to_string(cell.fg);
            if (!fg.empty()) fgs.insert(fg);
            bgs.insert(to_string(cell.bg));
            const std::string here = (fg.empty() ? "-" : fg) + "/" + to_string(cell.bg);
            if (runs.empty() || runs.back().first != here) runs.emplace_back(here, 0);
            ++runs.back().second;
        }
        std::string colours;
        if (fgs.size() <= 1 && bgs.size() == 1) {
            colours = (fgs.empty() ? "-" : *fgs.begin()) + "/" + *bgs.begin();
        } else {
            for (const auto& [c, n] : runs) colours += c + "*" + std::to_string(n) + " ";
        }
        std::string text = t.row_text(r);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        rows.push_back(text + " | " + colours);
    }
    return rows;
}

// Runs kelpot over the archives (all with a description) and returns the screen once the
// closing report's command has shown that there is no log and has ended; then lets the run
// finish. Empty when a stage did not show.
std::vector<std::string> extraction_screen(const std::vector<Archive>& archives) {
    TempDir dir;
    for (const auto& a : archives)
        make_archive(dir / (a.base + ".ZIP"), {{"FILE_ID.DIZ", a.description}});
    Terminal t(kelpot_options(dir.path()));
    if (!wait_for_question(t)) return {};
    t.send("y");
    // The cursor is shown while a command runs and hidden again when it has ended.
    if (!t.wait_for(
            [&] { return t.text_on_screen("File not found - KELPOT.ERR") && !t.cursor_visible(); },
            seconds(30), "the closing report's command"))
        return {};
    wait_quiet(t, milliseconds(300), Clock::now() + seconds(5), [] { return false; });
    auto screen = screen_of(t);
    EXPECT_TRUE(finish_report(t, seconds(30)));
    EXPECT_EQ(finish_closing(t, dir.path()), exit_code(0));
    for (const auto& a : archives)
        EXPECT_EQ(read_file(dir / (a.base + ".DIZ")), a.description) << a.base;
    return screen;
}

std::string text_of(const std::string& screen_row) {
    return screen_row.substr(0, screen_row.find(" | "));
}

// The description's lines stand, in order and whole, between "DIZ FILE CONTAINS:" and the
// archive's Renaming line.
void expect_description_rows(const std::vector<std::string>& screen, const Archive& a) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < a.description.size();) {
        const std::size_t end = a.description.find("\r\n", at);
        lines.push_back(a.description.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? a.description.size() : end + 2;
    }
    const std::string renaming = "Renaming: FILE_ID.DIZ to " + a.base + ".DIZ";
    std::size_t r = 0;
    while (r < screen.size() && text_of(screen[r]) != renaming) ++r;
    ASSERT_LT(r, screen.size()) << renaming << " not on the screen";
    ASSERT_GT(r, lines.size()) << a.base;
    const std::size_t first = r - lines.size();
    EXPECT_EQ(text_of(screen[first - 1]), "DIZ FILE CONTAINS:") << a.base << ", row " << first;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(text_of(screen[first + i]), lines[i]) << a.base << ", row " << first + i + 1;
}

std::string all_rows(const std::vector<std::string>& screen) {
    std::string out;
    for (std::size_t r = 0; r < screen.size(); ++r)
        out += std::to_string(r + 1) + "|" + screen[r] + "\n";
    return out;
}

struct EndCase {
    const char* name;
    std::vector<Archive> archives;  // at least one description without a final line end
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase kEndCases[] = {
    {"two_lines_then_one_archive_more",
     {{"A", "first line\r\nlast line without end"}, {"B", "B line one\r\nB line two\r\n"}}},
    {"one_line", {{"C", "only line, without a line end"}}},
    {"long_last_line", {{"D", "short\r\n" + std::string(79, 'w')}, {"E", "next archive\r\n"}}},
};

class LastLineWithoutEnd : public testing::TestWithParam<EndCase> {};

TEST_P(LastLineWithoutEnd, IsShownInItsPlaceAsIfItEndedInCrLf) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const EndCase& c = GetParam();
    const auto screen = extraction_screen(c.archives);
    ASSERT_EQ(screen.size(), 25u);
    for (const auto& a : c.archives) expect_description_rows(screen, a);
    EXPECT_EQ(text_of(screen[24]), "") << "row 25 keeps no text\n" << all_rows(screen);

    std::vector<Archive> ended = c.archives;
    for (auto& a : ended)
        if (!a.description.ends_with("\r\n")) a.description += "\r\n";
    const auto reference = extraction_screen(ended);
    ASSERT_EQ(reference.size(), 25u);
    for (std::size_t r = 0; r < screen.size(); ++r)
        EXPECT_EQ(screen[r], reference[r]) << "row " << r + 1 << "\n" << all_rows(screen);
}

// The screen of descriptions that end in CR LF, row for row and colour for colour: the
// first line of a description in the window's colour, the lines written on row 25 in that
// row's grey, the Renaming line directly below.
TEST(CrLfDescriptions, GiveTheirScreenRowForRowAndColourForColour) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const auto screen = extraction_screen(
        {{"A", "first line\r\nlast line\r\n"}, {"B", "B line one\r\nB line two\r\n"}});
    using namespace colour;
    auto row = [](std::string text, Rgb fg) { return text + " | " + fg_bg(fg, black); };
    const std::string blank = " | -/" + to_string(black);
    const Rgb grey{170, 170, 170};
    std::string rule;
    for (int i = 0; i < 37; ++i) rule += "-=";
    const std::vector<std::string> want = {
        row("A.zip", yellow),
        row("~~~~~~~~~~~~", yellow),
        row("DIZ FILE CONTAINS:", light_cyan),
        row("first line", light_cyan),
        row("last line", grey),
        row("Renaming: FILE_ID.DIZ to A.DIZ", dark_grey),
        blank,
        row("B.zip", yellow),
        row("~~~~~~~~~~~~", yellow),
        row("DIZ FILE CONTAINS:", light_cyan),
        row("B line one", light_cyan),
        row("B line two", grey),
        row("Renaming: FILE_ID.DIZ to B.DIZ", dark_grey),
        blank,
        row(rule, blue),
        blank,
        row("The following ZIP-FILES do NOT have a FILE_ID.DIZ inside!", blue),
        row("These files are listed in the text file KELPOT.ERR.", blue),
        blank,
        blank,
        row("Press (almost) any key....;)", blue),
        row("File not found - KELPOT.ERR", blue),
        blank,
        blank,
        blank,
    };
    EXPECT_EQ(all_rows(screen), all_rows(want));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, LastLineWithoutEnd, testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
