// The graphics screen in a real image-capable terminal: kelpot runs in xterm as a VT340
// (sixel graphics) on a virtual X display of its own, and the window is read back with
// ImageMagick once the confirmation dialog stands. It must equal the model's frame for the
// same name list, scaled to xterm's 8x16 cells as the image path scales it: nearly every
// pixel, and the one-pixel yellow frame, bevels and edges among them.
//
// Skipped, saying why, when Xvfb, xterm, ImageMagick's import or the 8x16 font is missing
// (scripts/install-deps.sh test installs them).
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive_list/archive_list.hpp"
#include "archive_list/panels.hpp"
#include "e2e_common.hpp"
#include "frontend/image.hpp"
#include "support/stage_fixture.hpp"
#include "support/test_machine.hpp"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr frontend::CellSize kCell{8, 16};  // xterm's 8x16 font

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
                                     "1024x768x24", "-nolisten", "tcp", "-noreset"},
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

// The window's 80x25 cells, read from the top left of the X display.
std::optional<Picture> screenshot(const fs::path& import, const std::string& display,
                                  const fs::path& file) {
    fs::remove(file);
    Child c({import.string(), "-display", display, "-window", "root", "-crop", "640x400+0+0",
             "+repage", file.string()},
            {}, fs::path());
    for (int i = 0; i < 250 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(milliseconds(20));
    // import writes the file whole before it ends; wait for it to end.
    for (int i = 0; i < 250; ++i) {
        if (auto p = read_png(file); p && p->width == 640 && p->height == 400) return p;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return std::nullopt;
}

// Sixel carries colours in whole percent; xterm turns them back into 8 bits.
bool same_colour(Rgb a, pc::Rgb b) {
    auto near = [](int x, int y) { return std::abs(x - y) <= 3; };
    return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b);
}

// The dialog the model draws for this name list (TARNEL2.SEQ as kelpot wrote it).
std::vector<pc::Rgb> model_dialog(const std::string& name_list) {
    kelpot::testing::ScratchDir scratch("kelpot-xterm");
    kelpot::testing::TestMachine tm;
    kelpot::testing::StageState state;
    kelpot::testing::write_file("TARNEL2.SEQ", name_list);
    kelpot::draw_loading_panel();
    kelpot::animate_growing_box();
    kelpot::draw_dialog_frame();
    tm.machine->keyboard.press(pc::KeyPress{pc::Key{'n', 49}, 0, false, false});
    kelpot::confirm_name_list();
    return frontend::scaled_frame(tm.machine->display, kCell);
}

int differences(const Picture& shot, const std::vector<pc::Rgb>& want) {
    int n = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (!same_colour(shot.px[i], want[i])) ++n;
    return n;
}

TEST(Xterm, DialogShowsInItsEgaPixels) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const auto xvfb = on_path("Xvfb"), xterm = on_path("xterm"), import = on_path("import");
    if (!xvfb || !xterm || !import)
        GTEST_SKIP() << "needs Xvfb, xterm and ImageMagick's import (scripts/install-deps.sh test)";
    if (!font_installed("8x16")) GTEST_SKIP() << "needs the 8x16 X font (xfonts-base)";

    VirtualDisplay x(*xvfb);
    ASSERT_FALSE(x.name().empty()) << "Xvfb did not start";

    TempDir dir("XT");
    make_archive(dir / "GAMES.ZIP", {{"FILE_ID.DIZ", "Star Blaster 3000\r\n"}}, Tool::InfoZip);
    make_archive(dir / "TOOLS.ZIP", {{"FILE_ID.DIZ", "Disk toolkit\r\n"}});
    make_archive(dir / "NODIZ.ZIP", {{"README.TXT", "no description\r\n"}});
    make_archive(dir / "Commander Keen Episode 4.zip", {{"FILE_ID.DIZ", "Keen\r\n"}});

    const char* path = std::getenv("PATH");
    Child term(
        {xterm->string(), "-display", x.name(), "-ti", "vt340", "-fn", "8x16", "-geometry",
         "80x25+0+0", "-bw", "0", "-xrm", "XTerm*internalBorder: 0", "-xrm",
         "XTerm*scrollBar: false", "-e", kelpot_binary().string()},
        {"PATH=" + (binary_dir() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
         "DISPLAY=" + x.name(), "KELPOT_GRAPHICS=", "KELPOT_DISPLAY=", "COMSPEC=", "COLORTERM="},
        dir.path());
    ASSERT_TRUE(term.running());

    // Wait for the name list, then for the window to show the model's dialog for it (the
    // list read while kelpot still writes it makes a dialog the window never matches).
    const fs::path shot_file = dir / "SHOT.PNG";
    const auto deadline = Clock::now() + seconds(60);
    std::optional<std::vector<pc::Rgb>> want;
    std::optional<Picture> shot;
    int diff = -1;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(250));
        if (!fs::exists(dir / "TARNEL2.SEQ")) continue;
        shot = screenshot(*import, x.name(), shot_file);
        if (!shot) continue;
        want = model_dialog(kelpot::testing::read_file(dir / "TARNEL2.SEQ"));
        diff = differences(*shot, *want);
        if (diff * 100 <= static_cast<int>(want->size())) break;  // 99% of the pixels or more
    }
    ASSERT_TRUE(shot && want) << "no picture of the window";
    const int total = static_cast<int>(want->size());
    EXPECT_LE(diff * 100, total) << diff << " of " << total
                                 << " pixels differ from the model's dialog";

    // The thin features: every pixel the model has in yellow (the frame), light cyan (the
    // loading panel's bevel above the dialog) and bright white (the dialog's edges) is so
    // in the window, bar a few.
    struct Feature {
        const char* what;
        pc::Rgb colour;
    } features[] = {{"yellow frame", pc::ega_rgb(62)},
                    {"light cyan bevel", pc::ega_rgb(59)},
                    {"white edges", pc::ega_rgb(63)}};
    for (const auto& f : features) {
        int wanted = 0, shown = 0;
        for (std::size_t i = 0; i < want->size(); ++i) {
            if (!((*want)[i] == f.colour)) continue;
            ++wanted;
            if (same_colour(shot->px[i], f.colour)) ++shown;
        }
        EXPECT_GT(wanted, 100) << f.what << " in the model";
        EXPECT_GE(shown * 100, wanted * 97)
            << f.what << ": " << shown << " of " << wanted << " pixels shown";
    }
    // The frame runs down both sides of the window, one terminal pixel wide.
    for (const int y : {50, 200, 380}) {
        EXPECT_TRUE(same_colour(shot->at(0, y), pc::ega_rgb(62))) << "left frame at y " << y;
        EXPECT_TRUE(same_colour(shot->at(639, y), pc::ega_rgb(62))) << "right frame at y " << y;
        EXPECT_TRUE(same_colour(shot->at(1, y), pc::ega_rgb(1)))
            << "blue beside the left frame at y " << y;
    }
    if (HasFailure()) {
        const fs::path keep = fs::temp_directory_path() / "kelpot-xterm-window.png";
        fs::copy_file(shot_file, keep, fs::copy_options::overwrite_existing);
        std::fprintf(stderr, "the window as read back: %s\n", keep.c_str());
    }
}

}  // namespace
}  // namespace e2e
