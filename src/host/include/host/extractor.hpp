// SPDX-License-Identifier: MIT
// The bundled extractor run inside kelpot: the pkunzip program's own code as a library, called
// where a command line would have started it as a child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos {
class FolderIndex;
}

namespace kelpot {

// Runs the bundled extractor with `argv` (argv[0] its name) in kelpot's folder, its standard
// output and error on the descriptors out and err, and returns the wait status the program
// would have ended with: its exit status, or ended by SIGXFSZ when a member is larger than
// file_limit (0: any), which the program's file size limit would have stopped. It writes the
// same files and says the same lines as the program would; it reads no keys. Its look-ups
// in kelpot's folder are answered by folder_index, when one is given.
int run_bundled_extractor(const std::vector<std::string>& argv, int out, int err,
                          std::uint64_t file_limit, dos::FolderIndex* folder_index = nullptr);

}  // namespace kelpot
