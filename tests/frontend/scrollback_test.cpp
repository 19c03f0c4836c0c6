// Rows that scroll off the text screen reach the terminal's scrollback, read back through a
// real terminal emulator (libvterm) that keeps the lines pushed off its top.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "frontend/render.hpp"
#include "pc/display.hpp"

namespace {

class ScrollbackTerminal {
  public:
    ScrollbackTerminal(int rows, int cols) : vt_(vterm_new(rows, cols)), rows_(rows), cols_(cols) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) {
            auto* self = static_cast<ScrollbackTerminal*>(user);
            std::string line;
            for (int c = 0; c < cols; ++c)
                line += cells[c].chars[0] ? static_cast<char>(cells[c].chars[0]) : ' ';
            while (!line.empty() && line.back() == ' ') line.pop_back();
            self->pushed.push_back(line);
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    ~ScrollbackTerminal() { vterm_free(vt_); }
    void feed(const std::string& s) { vterm_input_write(vt_, s.data(), s.size()); }
    std::string row(int r) const {
        std::string line;
        for (int c = 0; c < cols_; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
            line += cell.chars[0] ? static_cast<char>(cell.chars[0]) : ' ';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }
    int rows() const { return rows_; }
    std::vector<std::string> pushed;

  private:
    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    int rows_, cols_;
};

void write_row(pc::Display& d, int row, const std::string& text) {
    for (int c = 0; c < pc::kCols; ++c)
        d.set_cell(
            row, c,
            pc::Cell{static_cast<std::uint8_t>(c < static_cast<int>(text.size()) ? text[c] : ' '),
                     7});
}

std::string model_row(const pc::Display& d, int row) {
    std::string s;
    for (int c = 0; c < pc::kCols; ++c) s += static_cast<char>(d.cell(row, c).ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The console's text window (rows 1-24) scrolling with a new line at its bottom.
void window_line(pc::Display& d, const std::string& text) {
    d.scroll_up(0, 23, 7);
    write_row(d, 23, text);
}

struct ScrollCase {
    const char* name;
    int term_rows;
    int lines;  // new lines printed between the two frames
};

class Scrollback : public testing::TestWithParam<ScrollCase> {};

TEST_P(Scrollback, RowsScrolledOffGoIntoTheTerminalsScrollbackInOrder) {
    const ScrollCase& c = GetParam();
    pc::Display d;
    for (int r = 0; r < 24; ++r) write_row(d, r, "line " + std::to_string(r));
    write_row(d, 24, "row 25 stays");
    d.set_cursor(23, 0);
    frontend::Renderer renderer(frontend::ColourDepth::TrueColour);
    ScrollbackTerminal t(c.term_rows, 80);
    const frontend::TermSize size{c.term_rows, 80};
    std::string out;
    renderer.render(d, size, out);
    t.feed(out);
    t.pushed.clear();  // what the start pushed

    // The first line changes before it scrolls off: the scrollback gets it as it was then.
    write_row(d, 0, "line 0, changed");
    for (int i = 0; i < c.lines; ++i) window_line(d, "line " + std::to_string(24 + i));
    out.clear();
    renderer.render(d, size, out);
    t.feed(out);

    std::vector<std::string> want;
    for (int i = 0; i < c.lines; ++i)
        want.push_back(i == 0 ? "line 0, changed" : "line " + std::to_string(i));
    EXPECT_EQ(t.pushed, want);
    for (int r = 0; r < std::min(c.term_rows, 25); ++r)
        EXPECT_EQ(t.row(r), model_row(d, r)) << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(Frames, Scrollback,
                         testing::Values(ScrollCase{"one_line", 25, 1}, ScrollCase{"a_few", 25, 3},
                                         ScrollCase{"more_than_a_screen", 25, 40},
                                         ScrollCase{"taller_terminal", 40, 3},
                                         ScrollCase{"24_rows", 24, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Scrollback, AWholeScreenScrollOfACommandsOutputToo) {
    pc::Display d;
    d.set_cursor(0, 0);
    frontend::Renderer renderer(frontend::ColourDepth::TrueColour);
    ScrollbackTerminal t(25, 80);
    std::string out;
    renderer.render(d, {25, 80}, out);
    t.feed(out);
    t.pushed.clear();
    for (int i = 0; i < 30; ++i) {
        for (char ch : "out " + std::to_string(i) + "\r\n")
            d.teletype(static_cast<std::uint8_t>(ch), 7);
    }
    out.clear();
    renderer.render(d, {25, 80}, out);
    t.feed(out);
    // 31 rows were used (30 lines and the one the cursor is on): the first 6 scrolled off.
    const std::vector<std::string> want = {"out 0", "out 1", "out 2", "out 3", "out 4", "out 5"};
    EXPECT_EQ(t.pushed, want);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(t.row(r), model_row(d, r)) << "row " << r;
}

TEST(Scrollback, NothingWhileTheTerminalShowsALaterPartOfTheScreen) {
    pc::Display d;
    for (int r = 0; r < 24; ++r) write_row(d, r, "line " + std::to_string(r));
    d.set_cursor(23, 0);  // a 20-row terminal shows rows 4 to 23 (0-based)
    frontend::Renderer renderer(frontend::ColourDepth::TrueColour);
    ScrollbackTerminal t(20, 80);
    std::string out;
    renderer.render(d, {20, 80}, out);
    t.feed(out);
    t.pushed.clear();
    window_line(d, "line 24");
    out.clear();
    renderer.render(d, {20, 80}, out);
    t.feed(out);
    EXPECT_TRUE(t.pushed.empty());
    ASSERT_EQ(renderer.top(), 4);
    for (int r = 0; r < 20; ++r) EXPECT_EQ(t.row(r), model_row(d, r + 4)) << "row " << r;
}

}  // namespace
