// SPDX-License-Identifier: MIT
// The graphics screen as images, decoded back: a small image terminal here reads what the
// image renderer writes (cursor positioning, sixel display mode, sixel images, kitty
// graphics commands) into a canvas, which must equal the frame as it is scaled to the
// terminal's cells, after the first frame and after every change sent as tiles.
#include "frontend/image.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/detect.hpp"
#include "pc/display.hpp"

namespace {

using frontend::CellSize;
using frontend::ImageProtocol;
using frontend::ImageRenderer;

// A colour as the terminal holds it: RGB for kitty, whole percent for sixel.
struct Colour {
    // A pixel nothing has drawn holds -1, which lies outside both 0 to 255 and 0 to 100, so a spot
    // the renderer leaves unpainted counts as a difference instead of passing for black.
    int r = -1, g = -1, b = -1;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// Sixel registers take percentages, so the wanted colour is rounded the way the image's should be:
// 170 gives 17127 / 255 = 67, and 255 gives 100. The comparison is exact, so a renderer that
// rounds otherwise fails here.
Colour as_shown(pc::Rgb c, ImageProtocol p) {
    if (p == ImageProtocol::Kitty) return {c.r, c.g, c.b};
    auto pct = [](int v) { return (v * 100 + 127) / 255; };
    return {pct(c.r), pct(c.g), pct(c.b)};
}

// Collects six bits a character and takes a byte off the top whenever eight are there. For "TWFu",
// T and W (19 and 22) make 1238 in twelve bits; shifted right by 4 that is 77, 'M'. Fewer than
// eight bits left at the end are dropped.
std::vector<std::uint8_t> base64_decode(std::string_view s) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : s) {
        const int v = value(c);
        if (v < 0) continue;  // padding
        // The accumulator is not masked: old bits fall off the top of the unsigned, and the cast
        // to a byte below cuts away those already written.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    return out;
}

// Reads the image renderer's output into a canvas of (80 * cw) x (25 * ch) pixels.
class ImageTerminal {
  public:
    ImageTerminal(CellSize cell, ImageProtocol p)
        : cell_(cell),
          protocol_(p),
          w_(80 * cell.width),
          h_(25 * cell.height),
          canvas_(static_cast<std::size_t>(w_ * h_)) {}

    // Works through whole escape sequences; one cut off at the end of the input is a failure, so
    // each call needs the complete output of a frame. The cursor, the display mode and the canvas
    // carry over to the next call, as on a real terminal.
    void feed(std::string_view s) {
        std::size_t i = 0;
        while (i < s.size()) {
            if (s[i] != '\x1b') {
                ADD_FAILURE() << "text outside an escape sequence at " << i;
                ++i;
                continue;
            }
            ASSERT_LT(i + 1, s.size());
            const char kind = s[i + 1];
            if (kind == '[') {
                // Parameters run up to the final byte, the first in 0x40 to 0x7E; "[12;41H" gives
                // the parameters "12;41" and the final 'H'.
                std::size_t j = i + 2;
                while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
                ASSERT_LT(j, s.size());
                csi(s.substr(i + 2, j - i - 2), s[j]);
                i = j + 1;
            } else if (kind == 'P' || kind == '_') {
                const std::size_t st = s.find("\x1b\\", i + 2);
                ASSERT_NE(st, std::string_view::npos) << "unterminated string";
                const std::string_view body = s.substr(i + 2, st - i - 2);
                if (kind == 'P')
                    sixel(body);
                else
                    kitty(body);
                i = st + 2;
            } else {
                ADD_FAILURE() << "unexpected ESC " << kind;
                i += 2;
            }
        }
    }

    Colour at(int x, int y) const { return canvas_[static_cast<std::size_t>(y * w_ + x)]; }

    // The pixels that differ from the frame scaled to the cells.
    int differences(const pc::Display& d) const {
        // The wanted picture is computed afresh from the whole display, while the canvas was built
        // up from tiles, so a tile missed in an earlier frame still shows here.
        const auto want = frontend::scaled_frame(d, cell_);
        int n = 0;
        for (std::size_t i = 0; i < want.size(); ++i)
            if (!(canvas_[i] == as_shown(want[i], protocol_))) ++n;
        return n;
    }

    int images = 0;

  private:
    void csi(std::string_view params, char final) {
        // Positions count from 1 and are stored from 0; a missing parameter means 1, so a bare "H"
        // goes to the top left.
        if (final == 'H') {
            int row = 1, col = 1;
            if (const auto semi = params.find(';'); semi != std::string_view::npos) {
                row = std::stoi(std::string(params.substr(0, semi)));
                col = std::stoi(std::string(params.substr(semi + 1)));
            } else if (!params.empty()) {
                row = std::stoi(std::string(params));
            }
            row_ = row - 1;
            col_ = col - 1;
        } else if (params == "?80" && (final == 'h' || final == 'l')) {
            // While this is on, sixel images start at the canvas's top left whatever the cursor
            // says; see sixel().
            display_mode_ = final == 'h';
        } else if (final == 'T') {
            // Scroll down: the picture moves down with its rows, blank rows come in at the top.
            const int n = (params.empty() ? 1 : std::stoi(std::string(params))) * cell_.height;
            for (int y = h_ - 1; y >= 0; --y)
                for (int x = 0; x < w_; ++x)
                    canvas_[static_cast<std::size_t>(y * w_ + x)] =
                        y >= n ? canvas_[static_cast<std::size_t>((y - n) * w_ + x)] : Colour{};
        } else if (params == "2" && final == 'J') {
            std::fill(canvas_.begin(), canvas_.end(), Colour{});
        }
        // SGR, cursor visibility: nothing to draw.
    }

    // Pixels off the canvas are dropped. A sixel band is six lines high, so the last one can reach
    // past the edge: 400 lines are 66 bands and 4 lines.
    void put(int x, int y, Colour c) {
        if (x >= 0 && x < w_ && y >= 0 && y < h_) canvas_[static_cast<std::size_t>(y * w_ + x)] = c;
    }

    // Decodes one image: parameters up to 'q', then raster size, colour registers and pixel data
    // in bands of six lines.
    void sixel(std::string_view body) {
        ++images;
        const std::size_t q = body.find('q');
        ASSERT_NE(q, std::string_view::npos);
        // A second parameter of 1 leaves unset pixels as they were; otherwise the raster area is
        // first filled with register 0.
        const bool transparent = body.substr(0, q).find(";1") != std::string_view::npos;
        const int ox = display_mode_ ? 0 : col_ * cell_.width,
                  oy = display_mode_ ? 0 : row_ * cell_.height;
        // Registers start empty for each image, so an image must define its own colours. Drawing
        // with an undefined one puts the undrawn colour, which shows as a difference.
        std::map<int, Colour> reg;
        int x = 0, band = 0, current = 0;
        std::size_t i = q + 1;
        // Reads digits at i and stops on the first other character, which the caller steps over;
        // no digits give 0.
        auto number = [&] {
            int v = 0;
            while (i < body.size() && body[i] >= '0' && body[i] <= '9')
                v = v * 10 + (body[i++] - '0');
            return v;
        };
        while (i < body.size()) {
            const char c = body[i];
            if (c == '"') {
                ++i;
                // The raster attributes are four numbers; the first two, the pixel aspect, are
                // read past, and the width and height follow.
                number(), ++i, number(), ++i;
                const int rw = number();
                ++i;
                const int rh = number();
                if (!transparent)  // the raster starts in colour register 0, defined later
                    pending_fill_ = {ox, oy, rw, rh};
            } else if (c == '#') {
                ++i;
                // "#5" selects register 5, while "#5;2;r;g;b" defines it as well as selecting it.
                current = number();
                if (i < body.size() && body[i] == ';') {
                    ++i;
                    const int space = number();
                    EXPECT_EQ(space, 2) << "colours as RGB";
                    ++i;
                    const int r = number();
                    ++i;
                    const int g = number();
                    ++i;
                    const int b = number();
                    reg[current] = Colour{r, g, b};
                }
                // The fill waits until register 0 has a colour. It paints over whatever is there,
                // so that definition has to come before the first pixel data.
                if (pending_fill_ && reg.count(0)) {
                    const auto [fx, fy, fw, fh] = *pending_fill_;
                    for (int yy = 0; yy < fh; ++yy)
                        for (int xx = 0; xx < fw; ++xx) put(fx + xx, fy + yy, reg[0]);
                    pending_fill_.reset();
                }
            } else if (c == '$') {
                // Back to the left edge in the same band, so that another colour can be laid over
                // it; '-' below moves on to the next band.
                x = 0, ++i;
            } else if (c == '-') {
                x = 0, ++band, ++i;
            } else {
                int repeat = 1;
                if (c == '!') {
                    ++i;
                    repeat = number();
                }
                // The character less 63 is a column of six pixels, the lowest bit at the top: '?'
                // is 0 and just moves on, '~' is 63 and sets all six, so "!12~" fills 12 columns.
                // Any other stray character ends up here and fails the check.
                const int bits = body[i++] - 63;
                EXPECT_TRUE(bits >= 0 && bits < 64) << "sixel character";
                for (int k = 0; k < repeat; ++k, ++x)
                    for (int b = 0; b < 6; ++b)
                        if (bits >> b & 1) put(ox + x, oy + band * 6 + b, reg[current]);
            }
        }
    }

    // Takes one graphics command, or one chunk of it: key=value pairs, then a base64 payload. The
    // image is drawn once its last chunk has come.
    void kitty(std::string_view body) {
        ASSERT_FALSE(body.empty());
        ASSERT_EQ(body[0], 'G');
        const std::size_t semi = body.find(';');
        const std::string_view control =
            body.substr(1, semi == std::string_view::npos ? std::string_view::npos : semi - 1);
        const std::string_view payload =
            semi == std::string_view::npos ? std::string_view{} : body.substr(semi + 1);
        std::map<std::string, std::string> keys;
        std::size_t at = 0;
        while (at < control.size()) {
            // The last pair has no comma after it, so the end of the control data stands in for
            // one and the loop then ends.
            const std::size_t comma = std::min(control.find(',', at), control.size());
            const std::string_view kv = control.substr(at, comma - at);
            const std::size_t eq = kv.find('=');
            keys[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
            at = comma + 1;
        }
        if (keys["a"] == "d") return;  // a deletion: nothing is drawn
        // The first chunk's keys describe the whole image; from later chunks just "m" and the
        // payload are used.
        if (!chunk_keys_) {
            chunk_keys_ = keys;
            chunk_data_.clear();
        }
        chunk_data_.append(payload);
        if (keys["m"] == "1") return;
        // Copied before the reset, which destroys the stored keys and makes the next command start
        // a new image. A key that was not sent reads as empty and fails its check below.
        auto k = *chunk_keys_;
        chunk_keys_.reset();
        ++images;
        EXPECT_EQ(k["a"], "T");
        EXPECT_EQ(k["f"], "24");
        EXPECT_EQ(k["C"], "1") << "the cursor must stay";
        EXPECT_EQ(k["q"], "2") << "no replies";
        const int w = std::stoi(k["s"]), h = std::stoi(k["v"]);
        std::vector<std::uint8_t> packed = base64_decode(chunk_data_),
                                  rgb(static_cast<std::size_t>(w * h * 3));
        // Goes in as the room in the buffer and comes out as the bytes written. Too much data
        // makes uncompress fail; too little returns Z_OK, which is why the size is checked
        // afterwards.
        uLongf n = static_cast<uLongf>(rgb.size());
        ASSERT_EQ(k["o"], "z");
        ASSERT_EQ(uncompress(rgb.data(), &n, packed.data(), static_cast<uLong>(packed.size())),
                  Z_OK);
        ASSERT_EQ(n, rgb.size());
        // Drawn from the cursor's cell, one image pixel to one canvas pixel: no scaling is
        // imitated.
        const int ox = col_ * cell_.width, oy = row_ * cell_.height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t p = static_cast<std::size_t>((y * w + x) * 3);
                put(ox + x, oy + y, Colour{rgb[p], rgb[p + 1], rgb[p + 2]});
            }
    }

    CellSize cell_;
    ImageProtocol protocol_;
    int w_, h_;
    std::vector<Colour> canvas_;
    int row_ = 0, col_ = 0;
    bool display_mode_ = false;
    struct Fill {
        int x, y, w, h;
    };
    std::optional<Fill> pending_fill_;
    std::optional<std::map<std::string, std::string>> chunk_keys_;
    std::string chunk_data_;
};

// A graphics screen with what the program draws: fields, one-pixel lines, text.
void draw_scene(pc::Display& d) {
    // The palette entries changed here make the renderer look colours up rather than use the pixel
    // values directly. The one-pixel lines on the edges are what careless scaling would lose
    // first, above all in cells smaller than 8 x 14.
    d.set_mode(pc::VideoMode::Graphics);
    d.set_palette(8, 0);
    d.set_palette(0, 3);
    d.fill_rect(0, 0, 639, 349, 1);
    d.fill_rect(0, 0, 639, 0, 14);
    d.fill_rect(0, 0, 0, 349, 14);
    d.fill_rect(639, 0, 639, 349, 14);
    d.fill_rect(25, 25, 605, 105, 8);
    d.fill_rect(20, 20, 600, 100, 3);
    d.fill_rect(20, 20, 600, 20, 11);
    d.fill_rect(20, 20, 20, 100, 11);
    const std::string_view text = "File being confirmed: GAMES.ZIP";
    for (std::size_t i = 0; i < text.size(); ++i)
        d.draw_glyph(5, static_cast<int>(9 + i), static_cast<std::uint8_t>(text[i]), 8);
}

struct Terminal {
    const char* name;
    ImageProtocol protocol;
    CellSize cell;
    int terminal_rows;
    bool xterm = false;  // the last row drawn by scrolling down
};

void PrintTo(const Terminal& t, std::ostream* os) { *os << t.name; }

class ImageRendering : public ::testing::TestWithParam<Terminal> {};

// One renderer and one canvas last through all the steps, so each frame is checked on top of
// everything sent before it.
TEST_P(ImageRendering, DecodesBackToTheFrameAfterEveryChange) {
    const Terminal& s = GetParam();
    pc::Display d;
    draw_scene(d);
    ImageRenderer r(s.protocol, s.cell, s.terminal_rows);
    r.set_last_row_by_scrolling(s.xterm);
    // With the cell size unknown the canvas takes 8 x 14, the PC's own cell, at which the scaled
    // frame is the frame itself.
    ImageTerminal t(s.cell.known() ? s.cell : CellSize{8, 14}, s.protocol);
    auto frame = [&](const char* what) {
        std::string out;
        r.render(d, out);
        t.feed(out);
        EXPECT_EQ(t.differences(d), 0) << s.name << ": " << what;
        // The cursor is hidden again after the last image (some terminals show it then).
        if (s.protocol == ImageProtocol::Sixel && !out.empty()) {
            // The search starts at the end of the last image. Output without any image fails too,
            // since there is then nowhere to start from.
            EXPECT_NE(out.find("\x1b[?25l", out.rfind("\x1b\\")), std::string::npos)
                << s.name << ": " << what;
        }
        return out;
    };
    frame("first frame");
    EXPECT_EQ(frame("unchanged"), "") << "an unchanged frame writes nothing";

    // One cell's text: one small tile.
    d.draw_glyph(12, 40, 'X', 15);
    frame("one cell");
    if (s.protocol == ImageProtocol::Sixel) {
        // These are the tiles of the latest render, so they must be looked at before the next
        // frame.
        ASSERT_EQ(r.last_tiles().size(), 1u);
        EXPECT_EQ(r.last_tiles()[0].rows * r.last_tiles()[0].cols, 1) << "only the changed cell";
    }

    // A growing box: outline, then its fill, step by step.
    for (int k = 1; k <= 16; ++k) {
        // The half width is k * (k + 1): the box goes from 318..322 at k = 1 to 48..592 at k = 16,
        // and its height from 174..176 to 39..311. It stays on the screen, and its edges fall at
        // changing places within the cells.
        const int x1 = 320 - k * (k + 1), y1 = 175 - k * (k + 1) / 2, x2 = 320 + k * (k + 1),
                  y2 = 175 + k * (k + 1) / 2;
        d.fill_rect(x1, y1, x2, y1, 14);
        d.fill_rect(x1, y2, x2, y2, 14);
        d.fill_rect(x1, y1, x1, y2, 14);
        d.fill_rect(x2, y1, x2, y2, 14);
        frame("box outline");
        // The fill covers the outline as well, so both the drawing and the disappearance of the
        // lines are sent as changes.
        d.fill_rect(x1, y1, x2, y2, 3);
        frame("box fill");
    }

    // A palette change recolours what is shown.
    d.set_palette(1, 9);
    // No pixel value changed here, just the colour behind value 1; comparing pixel values alone
    // would miss it.
    frame("palette change");

    // A change on the last row.
    d.draw_glyph(24, 70, 'Z', 14);
    frame("last row");
}

// None of the sixel cell heights is a multiple of six, so a one-row tile ends partway through a
// band. The names become part of the test names, which allow letters, digits and underscores and
// must differ.
const Terminal kTerminals[] = {
    {"sixel_8x16", ImageProtocol::Sixel, {8, 16}, 25},
    {"sixel_8x16_taller_terminal", ImageProtocol::Sixel, {8, 16}, 40},
    {"sixel_8x16_xterm", ImageProtocol::Sixel, {8, 16}, 25, true},
    {"sixel_17x33_xterm", ImageProtocol::Sixel, {17, 33}, 25, true},
    {"sixel_10x20", ImageProtocol::Sixel, {10, 20}, 30},
    {"sixel_7x13_smaller_cells", ImageProtocol::Sixel, {7, 13}, 25},
    {"sixel_8x14", ImageProtocol::Sixel, {8, 14}, 25},
    {"kitty_9x18", ImageProtocol::Kitty, {9, 18}, 25},
    {"kitty_unknown_cell", ImageProtocol::Kitty, {0, 0}, 25},
};
INSTANTIATE_TEST_SUITE_P(Protocols, ImageRendering, ::testing::ValuesIn(kTerminals),
                         [](const auto& info) { return std::string(info.param.name); });

// A sixel image whose last row is the terminal's last row would scroll some terminals: it
// goes in display mode, at the top left.
TEST(ImageRenderer, SixelOnTheLastRowUsesDisplayMode) {
    pc::Display d;
    draw_scene(d);
    for (const int rows : {25, 26}) {
        ImageRenderer r(ImageProtocol::Sixel, {8, 16}, rows);
        std::string out;
        r.render(d, out);
        // Drops the first, full frame, so that the search below sees just the change on the last
        // row.
        out.clear();
        d.draw_glyph(24, 3, 'Q', 15);
        r.render(d, out);
        EXPECT_EQ(out.find("\x1b[?80h") != std::string::npos, rows == 25) << rows << " rows";
        // Leaves another letter for the next pass. Were the 'Q' still there, its new renderer
        // would have it from the first frame, the second would hold no change, and the 26-row
        // check would pass on empty output.
        d.draw_glyph(24, 3, 'R', 15);
    }
}

// Scaling keeps each cell's colours: every terminal pixel takes one of the cell's own.
TEST(ImageRenderer, ScaledFrameTakesEachPixelFromItsCell) {
    pc::Display d;
    draw_scene(d);
    for (const CellSize cell :
         {CellSize{8, 14}, CellSize{16, 28}, CellSize{9, 18}, CellSize{6, 12}}) {
        const auto f = frontend::scaled_frame(d, cell);
        ASSERT_EQ(f.size(), static_cast<std::size_t>(80 * cell.width * 25 * cell.height));
        // The yellow frame's corner and the light cyan bevel's start, and the field.
        EXPECT_EQ(f[0], pc::ega_rgb(62));
        EXPECT_EQ(f[static_cast<std::size_t>(cell.height * 80 * cell.width) +
                    static_cast<std::size_t>(cell.width * 5)],
                  pc::ega_rgb(1));
    }
    // At the PC's own size the scaled frame is the frame.
    const auto same = frontend::scaled_frame(d, {8, 14});
    // A sample is enough: every seventh line and third column. The step of 3 shares no factor with
    // the 8-pixel cell, so all its columns are met in turn.
    for (int y = 0; y < pc::kHeight; y += 7)
        for (int x = 0; x < pc::kWidth; x += 3)
            ASSERT_EQ(same[static_cast<std::size_t>(y * pc::kWidth + x)],
                      pc::ega_rgb(d.palette(d.pixel(x, y))));
}

}  // namespace
