// The loading panel and the dialog as PNG pictures of the display model, written into
// <build>/screenshots: the README shows them (scripts/screenshots.sh copies them to docs/).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "archive_list/archive_list.hpp"
#include "control/runner.hpp"
#include "frontend/snapshot.hpp"
#include "host/channels.hpp"
#include "screen/console.hpp"
#include "screen/graphics.hpp"
#include "support/test_machine.hpp"

namespace kelpot {
namespace {

namespace fs = std::filesystem;

class Screenshot : public ::testing::Test {
protected:
    Screenshot() {
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("kelpot-shot-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
        fs::create_directories(out_);
        reset_run_control();
        set_standard_streams(false, false);
        start_console();
    }
    ~Screenshot() override {
        close_all_files();
        reset_run_control();
        set_standard_streams(std::nullopt, std::nullopt);
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    void save(const char* name) {
        const fs::path path = out_ / name;
        ASSERT_TRUE(frontend::write_png(tm.machine->display, path.string())) << path;
        EXPECT_GT(fs::file_size(path), 1000u);
    }

    testing::TestMachine tm;
    const fs::path out_ = fs::path(KELPOT_BINARY_DIR) / "screenshots";

private:
    fs::path old_, dir_;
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
    std::ofstream("TARNEL2.SEQ", std::ios::binary)
        << "BROKEN\r\nCOMMAN~1\r\nGAMES\r\nNODIZ\r\nTOOLS\r\n";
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
