// SPDX-License-Identifier: MIT
// pkunzip's command line: options (case-insensitive, after '-' or '/', combinable: -eo), the
// zipfile, then the file specs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/names.hpp"

namespace pkunzip {

// console: the members' bytes to standard output (PKUNZIP's "extract to screen"); nothing
// is written to disk.
enum class Mode { extract, test, list, console };

struct Options {
    Mode mode = Mode::extract;
    bool overwrite = false;
    std::string zipname;
    std::vector<std::string> specs;  // DOS wildcards; none means every member
    // The largest file the run may write (0: any), as the file size limit of a process would
    // allow it: a member larger ends the run (see PastFileLimit).
    std::uint64_t file_limit = 0;
    // How the run's look-ups in the current folder search (the host's folder index).
    dos::Search search = {};
};

// Thrown when a member is larger than Options::file_limit: the run ends there, as a process
// ends at its file size limit, with nothing of the member written.
struct PastFileLimit {};

// The options, or nothing when the run ends here: the usage or the version was asked for (written
// to standard output, out_fd, kOk) or the line is wrong (said on standard error, err_fd, with
// the usage, kBadCommandLine); `status` is then the exit status. args[0] is the program's name.
std::optional<Options> parse_command_line(const std::vector<std::string>& args, int& status,
                                          int out_fd = 1, int err_fd = 2);

}  // namespace pkunzip
