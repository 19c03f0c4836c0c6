// SPDX-License-Identifier: MIT
// Rows that scroll off the text screen reach the terminal's scrollback, read back through a
// real terminal emulator (libvterm) that keeps the lines pushed off its top.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "frontend/render.hpp"
#include "pc/display.hpp"

namespace {

// Like a terminal window with history: rows() and row() tell what is on the screen, while pushed
// collects the lines that left it at the top, oldest first.
class ScrollbackTerminal {
  public:
    ScrollbackTerminal(int rows, int cols) : vt_(vterm_new(rows, cols)), rows_(rows), cols_(cols) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // libvterm takes a plain function pointer, so the lambda captures nothing and finds its
        // object through user. The cells belong to libvterm, so their text is copied out during
        // the call.
        callbacks_.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) {
            auto* self = static_cast<ScrollbackTerminal*>(user);
            std::string line;
            for (int c = 0; c < cols; ++c)
                line += cells[c].chars[0] ? static_cast<char>(cells[c].chars[0]) : ' ';
            while (!line.empty() && line.back() == ' ') line.pop_back();
            self->pushed.push_back(line);
            // Nonzero tells libvterm that the line was taken.
            return 1;
        };
        // libvterm keeps the addresses of callbacks_ and of this object, so both have to stay in
        // place while it runs. That is why the table is a member and not a local variable.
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
            // Narrowing to char is enough for the ASCII text these tests write; a character
            // outside it would be cut to its low byte.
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
    // Zeroed, so that the callbacks not set in the constructor are null and libvterm passes over
    // them.
    VTermScreenCallbacks callbacks_{};
    int rows_, cols_;
};

// Writes the full width: columns after the text become blanks, so nothing of an older, longer row
// stays, and text beyond the last column is dropped.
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
    // Rows 0 to 23 move up and row 24 stays where it is, as a status line would.
    d.scroll_up(0, 23, 7);
    write_row(d, 23, text);
}

struct ScrollCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from case to case.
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
    // With the cursor on row 23 even the 24-row terminal shows the model from row 0, so terminal
    // and model rows have the same numbers below.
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
    // Cleared so that the first frame is not fed to the terminal a second time.
    out.clear();
    renderer.render(d, size, out);
    t.feed(out);

    std::vector<std::string> want;
    for (int i = 0; i < c.lines; ++i)
        want.push_back(i == 0 ? "line 0, changed" : "line " + std::to_string(i));
    EXPECT_EQ(t.pushed, want);
    // A taller terminal has rows the model does not, and a shorter one leaves the model's last row
    // out of sight, so the smaller count is compared.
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
    // All 30 lines are printed before the next frame, so the six lost rows have to reach the
    // scrollback through a single render().
    for (int i = 0; i < 30; ++i) {
        // The carriage return takes the cursor to column 0 and the line feed takes it down a row;
        // on the last row that scrolls the whole screen, row 24 included.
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
    // Checked first, because the loop below adds this 4 to find the model row.
    ASSERT_EQ(renderer.top(), 4);
    for (int r = 0; r < 20; ++r) EXPECT_EQ(t.row(r), model_row(d, r + 4)) << "row " << r;
}

}  // namespace

// A terminal that keeps every cell's character and colours, on the screen and in the lines
// pushed into its scrollback.
class CellTerminal {
  public:
    struct Seen {
        std::uint32_t ch;
        std::uint8_t r, g, b;     // the background
        std::uint8_t fr, fg, fb;  // the foreground, of a cell that shows a character
        // Lets whole rows and lists of rows be compared with a single ==.
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    using Line = std::vector<Seen>;

    CellTerminal(int rows, int cols) : vt_(vterm_new(rows, cols)), rows_(rows), cols_(cols) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.sb_pushline = [](int cols, const VTermScreenCell* cells, void* user) {
            auto* self = static_cast<CellTerminal*>(user);
            Line line;
            for (int c = 0; c < cols; ++c) line.push_back(self->seen(cells[c]));
            self->pushed.push_back(line);
            return 1;
        };
        // The address of callbacks_ and this are kept by libvterm until vterm_free().
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    ~CellTerminal() { vterm_free(vt_); }
    // A copy would free vt_ twice, and the callbacks would still point at the first object.
    CellTerminal(const CellTerminal&) = delete;
    CellTerminal& operator=(const CellTerminal&) = delete;
    void feed(const std::string& s) { vterm_input_write(vt_, s.data(), s.size()); }
    // Takes the terminal's full width, so in the 100-column case the columns right of the PC's 80
    // are compared as well.
    std::vector<Line> screen() const {
        std::vector<Line> rows;
        for (int r = 0; r < rows_; ++r) {
            Line line;
            for (int c = 0; c < cols_; ++c) {
                VTermScreenCell cell;
                vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
                line.push_back(seen(cell));
            }
            rows.push_back(line);
        }
        return rows;
    }
    std::vector<Line> pushed;

  private:
    // Takes the cell by value because the conversion to RGB writes into it. Both the live screen
    // and the lines pushed off go through here, so they are judged alike.
    Seen seen(VTermScreenCell cell) const {
        vterm_screen_convert_color_to_rgb(screen_, &cell.bg);
        vterm_screen_convert_color_to_rgb(screen_, &cell.fg);
        const std::uint32_t ch = cell.chars[0] ? cell.chars[0] : ' ';
        Seen s{ch, cell.bg.rgb.red, cell.bg.rgb.green, cell.bg.rgb.blue, 0, 0, 0};
        // A written space and an erased cell may carry different foregrounds that nobody can see,
        // so a blank's stays 0. Its background is kept, since that is what an erase in colour must
        // get right.
        if (ch != ' ') {
            s.fr = cell.fg.rgb.red;
            s.fg = cell.fg.rgb.green;
            s.fb = cell.fg.rgb.blue;
        }
        return s;
    }
    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    int rows_, cols_;
};

// Gives the blanks after the text their own attribute, so the tail's background can differ from
// the text's.
void write_row(pc::Display& d, int row, const std::string& text, std::uint8_t attr,
               std::uint8_t tail_attr) {
    for (int c = 0; c < pc::kCols; ++c) {
        const bool in_text = c < static_cast<int>(text.size());
        d.set_cell(row, c,
                   pc::Cell{static_cast<std::uint8_t>(in_text ? text[c] : ' '),
                            in_text ? attr : tail_attr});
    }
}

// A row's blank tail erased in one sequence shows on the screen and in the scrollback, cell
// for cell and colour for colour, what the blanks written out show, frame by frame through
// an extraction's kind of output: descriptions of every length scrolling through the text
// window in several colours, a status line on row 25, frames after one line or many.
TEST(ErasedTails, ShowWhatWrittenBlanksShow) {
    struct Case {
        const char* name;
        frontend::TermSize size;
    } cases[] = {{"80 columns", {25, 80}}, {"wider", {25, 100}}, {"shorter", {24, 80}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Display d;
        d.set_cursor(23, 0);
        frontend::Renderer padded(frontend::ColourDepth::TrueColour);
        frontend::Renderer erased(frontend::ColourDepth::TrueColour);
        // The one setting in which the two renderers differ. Both get the same display and size at
        // each frame, so any difference between the terminals comes from how blank tails are
        // written.
        erased.set_erases_in_colour(true);
        CellTerminal tp(c.size.rows, c.size.cols), te(c.size.rows, c.size.cols);
        std::size_t padded_bytes = 0, erased_bytes = 0;
        // Draws the current display through both renderers and compares the results at once. The
        // ASSERTs leave this lambda and not the test, so later frames still run after a failure.
        auto frame = [&](const std::string& when) {
            std::string a, b;
            padded.render(d, c.size, a);
            erased.render(d, c.size, b);
            tp.feed(a);
            te.feed(b);
            padded_bytes += a.size();
            erased_bytes += b.size();
            ASSERT_EQ(te.screen(), tp.screen()) << when;
            ASSERT_EQ(te.pushed, tp.pushed) << when;
        };
        frame("the first frame");
        const std::uint8_t colours[] = {0x0E, 0x0B, 0x1E, 0x08, 0x47, 0x0A, 0x70};
        for (int archive = 0; archive < 40; ++archive) {
            const std::uint8_t attr = colours[archive % 7];
            auto line = [&](const std::string& text, std::uint8_t tail) {
                // The new row is filled with the tail's attribute, then write_row() sets it cell
                // by cell.
                d.scroll_up(0, 23, tail);
                write_row(d, 23, text, attr, tail);
            };
            line("ARCHIVE" + std::to_string(archive) + ".zip", 0x00);
            line("~~~~~~~~~~~~", 0x00);
            line("DIZ FILE CONTAINS:", attr);
            // Lengths run from 0 to 80, so both a blank row and a row with no tail occur: archive
            // 6 with i = 3 gives 81 % 81 = 0, and archive 23 with i = 0 gives 161 % 81 = 80.
            for (int i = 0; i < archive % 9; ++i)
                line(std::string(static_cast<std::size_t>((archive * 7 + i * 13) % 81), 'x'),
                     i % 2 ? 0x10 : 0x00);
            write_row(d, 24, "Renaming: FILE_ID.DIZ to ARCHIVE" + std::to_string(archive), 0x08,
                      0x00);
            // Every fifth archive goes without a frame, so the next one has to cover two archives'
            // lines. Archive 39 is among those left out, and the frame after the loop picks it up.
            if (archive % 5 != 4) frame("archive " + std::to_string(archive));
        }
        frame("the end");
        // Equal screens would also come from a renderer that did not erase at all, so the bytes
        // must fall by more than a quarter.
        EXPECT_LT(erased_bytes, padded_bytes * 3 / 4);
    }
}
