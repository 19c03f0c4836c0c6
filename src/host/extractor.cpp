// SPDX-License-Identifier: MIT
#include "host/extractor.hpp"

#include <signal.h>

#include "pkunzip/tool.hpp"

namespace kelpot {

int run_bundled_extractor(const std::vector<std::string>& argv, int out, int err,
                          std::uint64_t file_limit, dos::FolderIndex* folder_index) {
    const int status =
        pkunzip::run_tool(argv, pkunzip::Streams{out, err, file_limit, folder_index});
    if (status == pkunzip::kEndedAtFileLimit) return SIGXFSZ;  // the wait status of that end
    return (status & 0xFF) << 8;                               // an exit
}

}  // namespace kelpot
