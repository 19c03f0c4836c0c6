// SPDX-License-Identifier: MIT
// The graphics screen in a real image-capable terminal: kelpot runs in xterm as a VT340
// (sixel graphics) on a virtual X display of its own, in an exactly 80x25 window, and the
// window is read back with ImageMagick once the confirmation dialog stands. In each font
// it is either the model's frame for the same name list, scaled to the cells as the image
// path scales it (nearly every pixel, the one-pixel yellow frame, bevels and edges among
// them), or, where xterm cannot show that image whole or the cells are too narrow for its
// letters, the cell picture: each cell in the colours its character was drawn in. Never a
// cut image. A signal ending kelpot leaves nothing of the dialog in the window.
//
// Skipped, saying why, when Xvfb, xterm, ImageMagick's import, xwininfo or a font is
// missing (scripts/install-deps.sh test installs them).
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive_list/archive_list.hpp"
#include "archive_list/panels.hpp"
#include "e2e_common.hpp"
#include "frontend/cell_match.hpp"
#include "frontend/colour.hpp"
#include "frontend/image.hpp"
#include "support/stage_fixture.hpp"
#include "support/test_machine.hpp"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        const fs::path p = fs::path(dir.empty() ? "." : dir) / name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::nullopt;
}

// The X font alias (such as 8x16) is among the installed fonts.
bool font_installed(const std::string& alias) {
    std::ifstream in("/usr/share/fonts/X11/misc/fonts.alias");
    std::string line;
    while (std::getline(in, line))
        if (line.size() > alias.size() && line.rfind(alias, 0) == 0 &&
            std::isspace(static_cast<unsigned char>(line[alias.size()])))
            return true;
    return false;
}

// A child process, killed and reaped at the end.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
          const fs::path& cwd, int out_fd = -1) {
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
        // "NAME=VALUE" sets a variable, "NAME=" takes it away.
        for (const auto& kv : extra_env) {
            const std::string key = kv.substr(0, kv.find('=') + 1);
            std::erase_if(env_strings, [&](const std::string& s) { return s.rfind(key, 0) == 0; });
            if (kv.size() > key.size()) env_strings.push_back(kv);
        }
        std::vector<char*> envp, args;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv_copy = argv;
        for (auto& s : argv_copy) args.push_back(s.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 3);
        if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
        const int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) pid_ = -1;
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() const { return pid_ > 0; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// Xvfb on a display number it chooses itself (-displayfd), so tests running side by side
// and a display already in use never collide.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const fs::path& xvfb) {
        int p[2];
        if (::pipe(p) != 0) return;
        server_ = std::make_unique<Child>(
            std::vector<std::string>{xvfb.string(), "-displayfd", "3", "-screen", "0",
                                     "1600x1000x24", "-nolisten", "tcp", "-noreset"},
            std::vector<std::string>{}, fs::path(), p[1]);
        ::close(p[1]);
        std::string number;
        char c;
        pollfd pf{p[0], POLLIN, 0};
        while (::poll(&pf, 1, 10'000) > 0 && ::read(p[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        ::close(p[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    const std::string& name() const { return name_; }  // empty: did not start

  private:
    std::unique_ptr<Child> server_;
    std::string name_;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> px;
    Rgb at(int x, int y) const { return px[static_cast<std::size_t>(y * width + x)]; }
};

std::optional<Picture> read_png(const fs::path& path) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return std::nullopt;
    img.format = PNG_FORMAT_RGB;
    Picture p;
    p.width = static_cast<int>(img.width);
    p.height = static_cast<int>(img.height);
    p.px.resize(static_cast<std::size_t>(p.width * p.height));
    if (!png_image_finish_read(&img, nullptr, p.px.data(), 0, nullptr)) return std::nullopt;
    return p;
}

// The window's 80x25 cells (width x height pixels), read from the top left of the display.
std::optional<Picture> screenshot(const fs::path& import, const std::string& display,
                                  const fs::path& file, int width, int height) {
    fs::remove(file);
    const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+0+0";
    Child c({import.string(), "-display", display, "-window", "root", "-crop", crop, "+repage",
             file.string()},
            {}, fs::path());
    for (int i = 0; i < 250 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(milliseconds(20));
    // import writes the file whole before it ends; wait for it to end.
    for (int i = 0; i < 250; ++i) {
        if (auto p = read_png(file); p && p->width == width && p->height == height) return p;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return std::nullopt;
}

// The size of xterm's window (its cell area: no border, no scroll bar), from xwininfo.
std::optional<std::pair<int, int>> xterm_window(const fs::path& xwininfo,
                                                const std::string& display) {
    std::istringstream in(shell_output(shell_quote(xwininfo.string()) + " -display " +
                                       shell_quote(display) + " -root -children 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("\"XTerm\")") == std::string::npos) continue;
        const std::size_t at = line.find(")  ");
        int w = 0, h = 0;
        if (at != std::string::npos && std::sscanf(line.c_str() + at + 3, "%dx%d", &w, &h) == 2 &&
            w > 0 && h > 0)
            return std::pair{w, h};
    }
    return std::nullopt;
}

// Sixel carries colours in whole percent; xterm turns them back into 8 bits.
bool same_colour(Rgb a, pc::Rgb b) {
    auto near = [](int x, int y) { return std::abs(x - y) <= 3; };
    return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b);
}

// The dialog the model draws for this name list (TARNEL2.SEQ as kelpot wrote it).
pc::Display model_dialog(const std::string& name_list) {
    kelpot::testing::ScratchDir scratch("kelpot-xterm");
    kelpot::testing::TestMachine tm;
    kelpot::testing::StageState state;
    kelpot::testing::write_file("TARNEL2.SEQ", name_list);
    kelpot::draw_loading_panel();
    kelpot::animate_growing_box();
    kelpot::draw_dialog_frame();
    tm.machine->keyboard.press(pc::KeyPress{pc::Key{'n', 49}, 0, false, false});
    kelpot::confirm_name_list();
    return tm.machine->display;
}

int differences(const Picture& shot, const std::vector<pc::Rgb>& want) {
    int n = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (!same_colour(shot.px[i], want[i])) ++n;
    return n;
}

// The colour an xterm with 256 colours shows for c: its nearest in the cube or the greys.
pc::Rgb in_256(pc::Rgb c) {
    const int i = frontend::nearest_256(c);
    if (i >= 232) {
        const auto v = static_cast<std::uint8_t>(8 + 10 * (i - 232));
        return {v, v, v};
    }
    static constexpr std::uint8_t kLevel[] = {0, 95, 135, 175, 215, 255};
    return {kLevel[(i - 16) / 36], kLevel[(i - 16) / 6 % 6], kLevel[(i - 16) % 6]};
}

// The cells of the window whose commonest colour is neither colour the cell picture draws
// the cell in (the background, or the character's colour for a glyph that covers most of
// its cell): a cut or shifted image, a cell left empty or in a wrong colour.
int wrong_cells(const Picture& shot, const pc::Display& d, frontend::CellSize cell) {
    int wrong = 0;
    for (int row = 0; row < pc::kRows; ++row)
        for (int col = 0; col < pc::kCols; ++col) {
            frontend::CellPixels px;
            for (int y = 0; y < pc::kCellHeight; ++y)
                for (int x = 0; x < pc::kCellWidth; ++x)
                    px[static_cast<std::size_t>(y * pc::kCellWidth + x)] =
                        static_cast<std::uint8_t>(
                            d.pixel(col * pc::kCellWidth + x, row * pc::kCellHeight + y) & 15);
            const frontend::CellMatch m = frontend::match_cell(px);
            std::map<std::uint32_t, int> seen;
            for (int y = 0; y < cell.height; ++y)
                for (int x = 0; x < cell.width; ++x) {
                    const Rgb c = shot.at(col * cell.width + x, row * cell.height + y);
                    ++seen[(std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b];
                }
            const auto top = std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) {
                                 return a.second < b.second;
                             })->first;
            const Rgb got{static_cast<std::uint8_t>(top >> 16), static_cast<std::uint8_t>(top >> 8),
                          static_cast<std::uint8_t>(top)};
            const pc::Rgb fg = in_256(pc::ega_rgb(d.palette(m.fg))),
                          bg = in_256(pc::ega_rgb(d.palette(m.bg)));
            if (!same_colour(got, bg) && !same_colour(got, fg)) ++wrong;
        }
    return wrong;
}

struct Tools {
    fs::path xvfb, xterm, import, xwininfo;
};

// The tools, or the reason the test cannot run.
std::optional<Tools> find_tools(std::string& why) {
    const auto xvfb = on_path("Xvfb"), xterm = on_path("xterm"), import = on_path("import"),
               xwininfo = on_path("xwininfo");
    if (!xvfb || !xterm || !import || !xwininfo) {
        why = "needs Xvfb, xterm, ImageMagick's import and xwininfo (scripts/install-deps.sh test)";
        return std::nullopt;
    }
    return Tools{*xvfb, *xterm, *import, *xwininfo};
}

void make_folder(const TempDir& dir) {
    make_archive(dir / "GAMES.ZIP", {{"FILE_ID.DIZ", "Star Blaster 3000\r\n"}}, Tool::InfoZip);
    make_archive(dir / "TOOLS.ZIP", {{"FILE_ID.DIZ", "Disk toolkit\r\n"}});
    make_archive(dir / "BROKEN.ZIP", {{"README.TXT", "no description\r\n"}});
    make_archive(dir / "Commander Keen Episode 4.zip", {{"FILE_ID.DIZ", "Keen\r\n"}});
}

// xterm as a VT340, 80 columns and `rows` rows in the given font, running `argv` in `dir`.
std::unique_ptr<Child> start_xterm(const Tools& tools, const std::string& display,
                                   const std::vector<std::string>& font, int rows,
                                   const std::vector<std::string>& argv, const fs::path& dir) {
    std::vector<std::string> args{tools.xterm.string(), "-display", display, "-ti", "vt340"};
    args.insert(args.end(), font.begin(), font.end());
    args.insert(args.end(), {"-geometry", "80x" + std::to_string(rows) + "+0+0"});
    // xterm passes no COLORTERM on: the cell picture comes in its 256 colours.
    for (const char* a : {"-tn", "xterm-256color", "-bw", "0", "-bg", "black", "-fg", "white",
                          "-xrm", "XTerm*internalBorder: 0", "-xrm", "XTerm*scrollBar: false"})
        args.emplace_back(a);
    args.emplace_back("-e");
    args.insert(args.end(), argv.begin(), argv.end());
    const char* path = std::getenv("PATH");
    return std::make_unique<Child>(
        args,
        std::vector<std::string>{
            "PATH=" + (binary_dir() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
            "DISPLAY=" + display, "KELPOT_GRAPHICS=", "KELPOT_DISPLAY=", "COMSPEC=",
            "COLORTERM=truecolor", "TMUX=", "STY="},
        dir);
}

enum class Shows { Image, Cells };

struct FontCase {
    const char* name;
    std::vector<std::string> font;  // xterm's arguments
    const char* alias;              // the X font alias it needs, or null for a TrueType face
    Shows shows;
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

class XtermFont : public testing::TestWithParam<FontCase> {};

TEST_P(XtermFont, DialogIsItsEgaPixelsOrACleanCellPicture) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const FontCase& fc = GetParam();
    std::string why;
    const auto tools = find_tools(why);
    if (!tools) GTEST_SKIP() << why;
    if (fc.alias && !font_installed(fc.alias))
        GTEST_SKIP() << "needs the " << fc.alias << " X font (xfonts-base)";
    if (!fc.alias && shell_output("fc-list 'DejaVu Sans Mono' family").empty())
        GTEST_SKIP() << "needs DejaVu Sans Mono (fonts-dejavu-core)";

    VirtualDisplay x(tools->xvfb);
    ASSERT_FALSE(x.name().empty()) << "Xvfb did not start";
    TempDir dir("XT");
    make_folder(dir);
    // Exactly 25 rows, where the last row's images cannot simply go below the others.
    constexpr int kRows = 25;
    auto term =
        start_xterm(*tools, x.name(), fc.font, kRows, {kelpot_binary().string()}, dir.path());
    ASSERT_TRUE(term->running());

    // The window as it is once xterm has laid it out: 80 x 25 whole cells.
    std::optional<std::pair<int, int>> window;
    auto laid_out = [&] {
        return window && window->first >= pc::kCols * 4 && window->first % pc::kCols == 0 &&
               window->second % kRows == 0;
    };
    for (int i = 0; i < 250 && !laid_out(); ++i) {
        std::this_thread::sleep_for(milliseconds(40));
        window = xterm_window(tools->xwininfo, x.name());
    }
    ASSERT_TRUE(laid_out()) << "no 80x25 xterm window"
                            << (window ? ": " + std::to_string(window->first) + "x" +
                                             std::to_string(window->second)
                                       : "");
    const frontend::CellSize cell{window->first / pc::kCols, window->second / kRows};
    const int width = pc::kCols * cell.width, height = pc::kRows * cell.height;

    // Wait for the name list, then for the window to show the model's dialog for it (the
    // list read while kelpot still writes it makes a dialog the window never matches).
    const fs::path shot_file = dir / "SHOT.PNG";
    const auto deadline = Clock::now() + seconds(60);
    std::optional<pc::Display> model;
    std::optional<Picture> shot;
    std::vector<pc::Rgb> want;
    int diff = -1, cells_wrong = -1;
    const int total = width * height;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(250));
        if (!fs::exists(dir / "TARNEL2.SEQ")) continue;
        shot = screenshot(tools->import, x.name(), shot_file, width, height);
        if (!shot) continue;
        model = model_dialog(kelpot::testing::read_file(dir / "TARNEL2.SEQ"));
        if (fc.shows == Shows::Image) {
            want = frontend::scaled_frame(*model, cell);
            diff = differences(*shot, want);
            if (diff * 1000 <= total) break;  // 99.9% of the pixels or more
        } else {
            cells_wrong = wrong_cells(*shot, *model, cell);
            if (cells_wrong == 0) break;
        }
    }
    ASSERT_TRUE(shot && model) << "no picture of the window";
    std::fprintf(stderr, "%s: cells of %dx%d pixels; %d of %d pixels differ, %d cells\n", fc.name,
                 cell.width, cell.height, diff, total, cells_wrong);
    if (fc.shows == Shows::Image) {
        EXPECT_LE(diff * 1000, total)
            << diff << " of " << total << " pixels differ from the model's dialog";
        // The thin features: every pixel the model has in yellow (the frame), light cyan
        // (the loading panel's bevel above the dialog) and bright white (the dialog's
        // edges) is so in the window, bar a few.
        struct Feature {
            const char* what;
            pc::Rgb colour;
        } features[] = {{"yellow frame", pc::ega_rgb(62)},
                        {"light cyan bevel", pc::ega_rgb(59)},
                        {"white edges", pc::ega_rgb(63)}};
        for (const auto& f : features) {
            int wanted = 0, shown = 0;
            for (std::size_t i = 0; i < want.size(); ++i) {
                if (!(want[i] == f.colour)) continue;
                ++wanted;
                if (same_colour(shot->px[i], f.colour)) ++shown;
            }
            EXPECT_GT(wanted, 100) << f.what << " in the model";
            EXPECT_GE(shown * 100, wanted * 99)
                << f.what << ": " << shown << " of " << wanted << " pixels shown";
        }
        // The frame runs down both sides of the window to its bottom, one pixel wide.
        for (const int y : {50, height / 2, height - 1}) {
            EXPECT_TRUE(same_colour(shot->at(0, y), pc::ega_rgb(62))) << "left frame at y " << y;
            EXPECT_TRUE(same_colour(shot->at(width - 1, y), pc::ega_rgb(62)))
                << "right frame at y " << y;
            EXPECT_TRUE(same_colour(shot->at(1, y), pc::ega_rgb(1)))
                << "blue beside the left frame at y " << y;
        }
    } else {
        EXPECT_EQ(cells_wrong, 0) << "cells not in their colours";
    }
    if (HasFailure()) {
        const fs::path keep =
            fs::temp_directory_path() / ("kelpot-xterm-" + std::string(fc.name) + ".png");
        fs::copy_file(shot_file, keep, fs::copy_options::overwrite_existing);
        std::fprintf(stderr, "the window as read back: %s\n", keep.c_str());
    }
}

// xterm shows images up to 1000 pixels wide: 80 cells of 13 pixels or more go in cells,
// and so do cells narrower than the 8 pixels of the PC's letters.
const FontCase kFontCases[] = {
    {"fixed_6x13", {"-fn", "6x13"}, "6x13", Shows::Cells},
    {"fixed_8x16", {"-fn", "8x16"}, "8x16", Shows::Image},
    {"fixed_10x20", {"-fn", "10x20"}, "10x20", Shows::Image},
    {"dejavu_16pt", {"-fa", "DejaVu Sans Mono", "-fs", "16"}, nullptr, Shows::Cells},
    {"dejavu_20pt", {"-fa", "DejaVu Sans Mono", "-fs", "20"}, nullptr, Shows::Cells},
};
INSTANTIATE_TEST_SUITE_P(Fonts, XtermFont, testing::ValuesIn(kFontCases),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGTERM while the dialog stands as an image: once kelpot has ended (the window kept open
// with what it shows), nothing of the dialog is left in it.
TEST(Xterm, SigtermLeavesNoImage) {
    KELPOT_E2E_REQUIRE_BINARIES();
    std::string why;
    const auto tools = find_tools(why);
    if (!tools) GTEST_SKIP() << why;
    if (!font_installed("8x16")) GTEST_SKIP() << "needs the 8x16 X font (xfonts-base)";

    VirtualDisplay x(tools->xvfb);
    ASSERT_FALSE(x.name().empty()) << "Xvfb did not start";
    TempDir dir("XT");
    make_folder(dir);
    // The shell's own id is kelpot's once it has replaced itself with kelpot.
    auto term = start_xterm(
        *tools, x.name(), {"-fn", "8x16", "-hold"}, pc::kRows,
        {"/bin/sh", "-c", "echo $$ > KELPOT.PID; exec " + shell_quote(kelpot_binary().string())},
        dir.path());
    ASSERT_TRUE(term->running());
    constexpr int kW = 640, kH = 400;
    const fs::path shot_file = dir / "SHOT.PNG";
    auto dialog_pixels = [](const Picture& p) {
        int n = 0;
        for (const Rgb c : p.px)
            if (same_colour(c, pc::ega_rgb(3)) || same_colour(c, pc::ega_rgb(1))) ++n;
        return n;
    };
    const auto deadline = Clock::now() + seconds(60);
    std::optional<Picture> shot;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(250));
        if (!fs::exists(dir / "TARNEL2.SEQ")) continue;
        shot = screenshot(tools->import, x.name(), shot_file, kW, kH);
        if (shot && dialog_pixels(*shot) * 2 > kW * kH) break;  // the dialog stands
    }
    ASSERT_TRUE(shot && dialog_pixels(*shot) * 2 > kW * kH) << "the dialog never showed";
    const pid_t pid = std::stoi(kelpot::testing::read_file(dir / "KELPOT.PID"));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(milliseconds(50));
    EXPECT_NE(::kill(pid, 0), 0) << "kelpot did not end";
    std::this_thread::sleep_for(milliseconds(300));
    shot = screenshot(tools->import, x.name(), shot_file, kW, kH);
    ASSERT_TRUE(shot);
    // The cleared window: xterm's black background, bar the cursor's one cell.
    int black = 0;
    for (const Rgb c : shot->px)
        if (c == Rgb{}) ++black;
    EXPECT_GE(black, kW * kH - 8 * 16) << kW * kH - black << " pixels are not black";
    if (HasFailure()) {
        const fs::path keep = fs::temp_directory_path() / "kelpot-xterm-sigterm.png";
        fs::copy_file(shot_file, keep, fs::copy_options::overwrite_existing);
        std::fprintf(stderr, "the window as read back: %s\n", keep.c_str());
    }
}

}  // namespace
}  // namespace e2e
