// SPDX-License-Identifier: MIT
// The loading panel and the dialog as PNG pictures of the display model, written into
// <build>/screenshots: the model's own pixels, to hold beside what a terminal shows (the
// README's pictures are read back from xterm by scripts/screenshots.sh).
#include <gtest/gtest.h>

#include <filesystem>

#include "archive_list/archive_list.hpp"
#include "archive_list/panels.hpp"
#include "control/runner.hpp"
#include "frontend/snapshot.hpp"
#include "host/channels.hpp"
#include "screen/console.hpp"
#include "support/stage_fixture.hpp"
#include "support/test_machine.hpp"

namespace kelpot {
namespace {

namespace fs = std::filesystem;

class Screenshot : public ::testing::Test {
  protected:
    Screenshot() { fs::create_directories(out_); }
    void save(const char* name) {
        const fs::path path = out_ / name;
        ASSERT_TRUE(frontend::write_png(tm.machine->display, path.string())) << path;
        EXPECT_GT(fs::file_size(path), 1000u);
    }

    testing::ScratchDir scratch_{"kelpot-shot"};
    testing::TestMachine tm;
    testing::StageState state_;
    const fs::path out_ = fs::path(KELPOT_BINARY_DIR) / "screenshots";
};

TEST_F(Screenshot, LoadingPanel) {
    draw_loading_panel();
    move_cursor(5, 5);
    put_line("Vostrum");
    move_cursor(6, 5);
    put_line("Loading directory.. One moment please");
    set_colours(14, 3);
    move_cursor(6, 32);
    put_line("COMMAN~1.ZIP");
    EXPECT_EQ(testing::graphics_text(tm.machine->display, 6, 5, 9), "Loading d");
    save("loading.png");
}

TEST_F(Screenshot, Dialog) {
    testing::write_file("TARNEL2.SEQ", "BROKEN\r\nCOMMAN~1\r\nGAMES\r\nNODIZ\r\nTOOLS\r\n");
    draw_loading_panel();
    animate_growing_box();
    draw_dialog_frame();
    tm.machine->keyboard.press(pc::KeyPress{pc::Key{'n', 49}, 0, false, false});
    confirm_name_list();
    EXPECT_EQ(testing::graphics_text(tm.machine->display, 5, 7, 10), "BROKEN.ZIP");
    save("dialog.png");
}

}  // namespace
}  // namespace kelpot
