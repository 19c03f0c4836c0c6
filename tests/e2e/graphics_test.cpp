// SPDX-License-Identifier: MIT
// The graphics screen sent as images (forced with KELPOT_GRAPHICS, since the test terminal
// shows none): the run goes on as with cells, the text screens after it are real text
// again, and the terminal is given back. What the images show is the xterm test's part.
#include <signal.h>
#include <unistd.h>

#include <set>
#include <string>

#include "e2e_common.hpp"

namespace e2e {
namespace {

struct ImageCase {
    const char* name;
    const char* protocol;
    const char* image_start;  // what every image of the protocol begins with
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class Images : public testing::TestWithParam<ImageCase> {};

TEST_P(Images, RunGoesOnAndTheTextScreensAreTextAgain) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const ImageCase& c = GetParam();
    TempDir dir;
    make_archive(dir / "A.ZIP", {{"FILE_ID.DIZ", "a\r\n"}});
    const auto before = folder_contents(dir.path());
    Options o = kelpot_options(dir.path());
    o.env.emplace_back("KELPOT_GRAPHICS", c.protocol);
    o.typed_ahead = "n";  // answers the dialog once it is drawn
    Terminal t(o);

    // The closing stage on the text screen, drawn as text over the cleared images; the
    // dialog went as images only, so none of its text reached the terminal.
    ASSERT_TRUE(t.wait_for_text(kClosingPrompt, seconds(30)));
    EXPECT_NE(t.output().find(c.image_start), std::string::npos);
    EXPECT_EQ(t.output().find("Verify"), std::string::npos);
    EXPECT_EQ(t.output().find("File being confirmed"), std::string::npos);
    for (int r = 1; r <= t.rows(); ++r)
        if (!t.row_text(r).starts_with(kClosingPrompt)) {
            EXPECT_EQ(t.row_text(r).find_first_not_of(' '), std::string::npos)
                << "row " << r << "\n"
                << t.dump();
        }
    const auto end = finish_closing(t, dir.path());
    EXPECT_EQ(end, exit_code(0));
    EXPECT_EQ(folder_contents(dir.path()), before) << "an answer N changes nothing";
    EXPECT_EQ(t.termios_difference(), "");
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_TRUE(t.pen_is_default());
}

// Every kitty image id placed (a=T ... i=N) and not deleted after (a=d ... i=N) in `out`.
std::set<std::string> kitty_images_left(const std::string& out) {
    std::set<std::string> left;
    for (std::size_t at = out.find("\x1b_G"); at != std::string::npos;
         at = out.find("\x1b_G", at + 1)) {
        const std::size_t end = out.find_first_of(";\x1b", at + 3);
        const std::string keys = out.substr(at + 3, end - at - 3);
        const std::size_t i = keys.find("i=");
        if (i == std::string::npos) continue;
        const std::string id = keys.substr(i + 2, keys.find(',', i) - i - 2);
        if (keys.find("a=T") != std::string::npos) left.insert(id);
        if (keys.find("a=d") != std::string::npos) left.erase(id);
    }
    return left;
}

// A signal while the dialog stands as images: the program ends as the signal ends it, and
// leaves no image behind (kitty: each one deleted; sixel, which stays until written over:
// the screen cleared after the last one), the terminal as it was.
TEST_P(Images, ASignalLeavesNoImageBehind) {
    KELPOT_E2E_REQUIRE_BINARIES();
    const ImageCase& c = GetParam();
    for (const int sig : {SIGTERM, SIGHUP}) {
        TempDir dir;
        make_archive(dir / "A.ZIP", {{"FILE_ID.DIZ", "a\r\n"}});
        Options o = kelpot_options(dir.path());
        o.env.emplace_back("KELPOT_GRAPHICS", c.protocol);
        Terminal t(o);
        ASSERT_TRUE(t.wait_for([&] { return std::filesystem::exists(dir / "TARNEL2.SEQ"); },
                               seconds(30), "the name list"));
        // The dialog waits for its answer; its last images go out meanwhile.
        t.pump_for(milliseconds(700));
        ASSERT_NE(t.output().find(c.image_start), std::string::npos);
        t.kill(sig);
        EXPECT_EQ(t.wait_exit(), killed_by(sig));
        const std::string& out = t.output();
        if (std::string_view(c.protocol) == "kitty") {
            EXPECT_EQ(kitty_images_left(out), std::set<std::string>{}) << "signal " << sig;
        } else {
            const std::size_t last = out.rfind("\x1bP");
            ASSERT_NE(last, std::string::npos);
            EXPECT_NE(out.find("\x1b[2J", last), std::string::npos) << "signal " << sig;
        }
        EXPECT_EQ(t.termios_difference(), "") << "signal " << sig;
        EXPECT_TRUE(t.cursor_visible()) << "signal " << sig;
    }
}

// Inside tmux the start-up queries leave the pane's title as it was: tmux takes a string
// such as the kitty graphics query for a title.
TEST(Tmux, PaneTitleStaysAsItWas) {
    KELPOT_E2E_REQUIRE_BINARIES();
    if (shell_output("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    make_archive(dir / "A.ZIP", {{"FILE_ID.DIZ", "a\r\n"}});
    const std::string tmux =
        "tmux -L kelpot-e2e-title-" + std::to_string(::getpid()) + " -f /dev/null";
    // The pane names itself first, then runs kelpot.
    const std::string start =
        tmux + " new-session -d -x 80 -y 26 " +
        shell_quote("printf '\\033]2;before-kelpot\\033\\\\'; cd " +
                    shell_quote(dir.path().string()) +
                    " && env -u KELPOT_DISPLAY -u KELPOT_GRAPHICS -u COMSPEC " +
                    shell_quote(kelpot_binary().string())) +
        " \\; set-option remain-on-exit on";
    ASSERT_EQ(run_shell(start), 0);
    const auto deadline = Clock::now() + seconds(60);
    bool dead = false;
    while (!dead && Clock::now() < deadline) {
        ::usleep(200'000);
        const std::string pane = shell_output(tmux + " capture-pane -p");
        if (pane.find("Verify this list") != std::string::npos) run_shell(tmux + " send-keys n");
        if (pane.find("Hit any key") != std::string::npos) run_shell(tmux + " send-keys x");
        dead = shell_output(tmux + " display-message -p '#{pane_dead}'") == "1\n";
    }
    const std::string title = shell_output(tmux + " display-message -p '#{pane_title}'");
    run_shell(tmux + " kill-server");
    ASSERT_TRUE(dead) << "kelpot did not end";
    EXPECT_EQ(title, "before-kelpot\n");
}

const ImageCase kImageCases[] = {
    {"sixel", "sixel", "\x1bPq\"1;1;"},
    {"kitty", "kitty", "\x1b_Ga=T,f=24"},
};
INSTANTIATE_TEST_SUITE_P(Forced, Images, testing::ValuesIn(kImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
