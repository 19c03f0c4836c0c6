// pkunzip's command line: options (case-insensitive, after '-' or '/', combinable: -eo), the
// zipfile, then the file specs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pkunzip {

enum class Mode { extract, test, list };

struct Options {
    Mode mode = Mode::extract;
    bool overwrite = false;
    std::string zipname;
    std::vector<std::string> specs;  // DOS wildcards; none means every member
};

// The options, or nothing when the run ends here: the usage was asked for (written to
// standard output, out_fd, status 0) or the line is wrong (said on standard error, err_fd,
// with the usage, status 10); `status` is then the exit status. args[0] is the program's name.
std::optional<Options> parse_command_line(const std::vector<std::string>& args, int& status,
                                          int out_fd = 1, int err_fd = 2);

}  // namespace pkunzip
