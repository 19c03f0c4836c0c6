// SPDX-License-Identifier: MIT
// The system call table under the numbered channels (FileSys, real_file_sys()) is part of
// the run; the channels of the current run call through run().file_sys.
#pragma once

#include "run/run.hpp"

namespace kelpot {

// The current run's table; starts as real_file_sys(). Assign slots to inject faults and
// assign real_file_sys() back when done.
inline FileSys& file_sys() { return run().file_sys; }

}  // namespace kelpot
