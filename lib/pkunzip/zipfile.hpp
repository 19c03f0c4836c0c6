// SPDX-License-Identifier: MIT
// Finding the zipfile named on the command line as DOS would, and opening it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dos/names.hpp"
#include "posix/fd.hpp"
#include "report.hpp"

namespace pkunzip {

// The host path of the zipfile `arg` names: with `default_ext` added when its last part has no dot,
// then as given; a name without a folder through the DOS 8.3 view of the current folder (so
// an alias such as COMMAN~1 names its long host name), one with a folder or drive as a DOS
// path; failing those, the host name as typed or in small letters. Folders are passed over.
std::optional<std::string> find_zipfile(const std::string& arg,
                                        const std::string& default_ext = ".ZIP",
                                        dos::Search search = {});

struct Zipfile {
    posix::UniqueFd fd;
    std::uint64_t size = 0;
};

// Finds and opens the zipfile, never waiting on a FIFO or device of that name; nothing, with
// the reason said and the status noted, when there is no zipfile to read.
std::optional<Zipfile> open_zipfile(const std::string& arg, Report& report,
                                    dos::Search search = {});

}  // namespace pkunzip
