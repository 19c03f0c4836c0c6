// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "../dos/test_folder.hpp"
#include "dos/folder_index.hpp"
#include "host/command.hpp"
#include "run/run.hpp"

namespace {

using dostest::TempFolder;

// The index the run's look-ups answer from is the guard's while it lives, the one before it
// once it has gone.
TEST(UseFolderIndex, InUseForAsLongAsItsGuardLives) {
    const kelpot::Run run;
    TempFolder outer_folder, inner_folder;
    dos::FolderIndex outer(outer_folder.path()), inner(inner_folder.path());
    ASSERT_TRUE(outer.usable() && inner.usable());
    EXPECT_EQ(kelpot::folder_search().index, nullptr);
    {
        const kelpot::UseFolderIndex use_outer(outer);
        EXPECT_EQ(kelpot::folder_search().index, &outer);
        {
            const kelpot::UseFolderIndex use_inner(inner);
            EXPECT_EQ(kelpot::folder_search().index, &inner);
        }
        EXPECT_EQ(kelpot::folder_search().index, &outer);
    }
    EXPECT_EQ(kelpot::folder_search().index, nullptr);
}

}  // namespace
