// SPDX-License-Identifier: MIT
// The dialog as the cell picture shows it on a terminal without images: the yellow frame
// and the dialog's white top edge come out as whole lines in their own colours, with the
// frame's corners as corners.
#include <gtest/gtest.h>

#include <string>

#include "archive_list/archive_list.hpp"
#include "archive_list/panels.hpp"
#include "frontend/cell_match.hpp"
#include "support/stage_fixture.hpp"
#include "support/test_machine.hpp"

namespace kelpot {
namespace {

frontend::CellMatch cell_at(const pc::Display& d, int row1, int col1) {
    frontend::CellPixels px;
    for (int y = 0; y < pc::kCellHeight; ++y)
        for (int x = 0; x < pc::kCellWidth; ++x)
            px[static_cast<std::size_t>(y * pc::kCellWidth + x)] = static_cast<std::uint8_t>(
                d.pixel((col1 - 1) * pc::kCellWidth + x, (row1 - 1) * pc::kCellHeight + y));
    return frontend::match_cell(px);
}

TEST(CellPicture, FrameAndEdgesAreWholeLines) {
    testing::ScratchDir scratch{"kelpot-cells"};
    testing::TestMachine tm;
    testing::StageState state;
    testing::write_file("TARNEL2.SEQ", "BROKEN\r\nGAMES\r\n");
    draw_loading_panel();
    animate_growing_box();
    draw_dialog_frame();
    tm.machine->keyboard.press(pc::KeyPress{pc::Key{'n', 49}, 0, false, false});
    confirm_name_list();
    const pc::Display& d = tm.machine->display;

    struct Run {
        const char* what;
        int row, first_col, last_col;  // or a column: first_row and last_row in row/row2
        int last_row;
        std::uint8_t ch, fg;
    } runs[] = {
        {"frame, top left corner", 1, 1, 1, 1, 0xDA, 14},
        {"frame, top edge", 1, 2, 79, 1, 0xC4, 14},
        {"frame, top right corner", 1, 80, 80, 1, 0xBF, 14},
        {"frame, left edge", 2, 1, 1, 25, 0xB3, 14},
        {"frame, right edge", 2, 80, 80, 25, 0xB3, 14},
        {"dialog, top edge", 2, 3, 78, 2, 0xC4, 15},
    };
    for (const Run& r : runs)
        for (int row = r.row; row <= r.last_row; ++row)
            for (int col = r.first_col; col <= r.last_col; ++col) {
                const frontend::CellMatch m = cell_at(d, row, col);
                EXPECT_TRUE(m.ch == r.ch && m.fg == r.fg)
                    << r.what << " at row " << row << ", column " << col << ": char 0x" << std::hex
                    << int(m.ch) << std::dec << " in " << int(m.fg);
            }
}

}  // namespace
}  // namespace kelpot
