// SPDX-License-Identifier: MIT
// pkunzip as a library: the whole run of the program, for the program's own main and for a
// host that runs the extractor inside its own process instead of starting it (kelpot, once
// per archive). Either way the same files are written, the same lines said and the same exit
// status returned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos {
class FolderIndex;
}

namespace pkunzip {

// Where the run writes: its standard output (progress, listings, the usage) and its standard
// error (every problem, one line each).
struct Streams {
    int out = 1;
    int err = 2;
    // The largest file the run may write (0: any): a member larger ends the run at once, as
    // a process ends at its file size limit.
    std::uint64_t file_limit = 0;
    // The caller's index of the current folder (null: none), which the run's look-ups there
    // answer from: a host that runs the tool in its own process while it keeps the index.
    dos::FolderIndex* folder_index = nullptr;
};

// What run_tool returns for a run that a member past Streams::file_limit ended: no exit
// status, as a process that its file size limit ended has none.
inline constexpr int kEndedAtFileLimit = -1;

// Runs pkunzip with the command line `args` (args[0] is the program's name) in the current
// folder and returns its exit status. Reads nothing from standard input. Folder look-ups go
// through the DOS view of the folder, so the host's folder index in Streams answers them.
int run_tool(const std::vector<std::string>& args, Streams streams = {});

}  // namespace pkunzip
