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

// The options, or nothing when the run ends here: the usage or the version was asked for
// (written to standard output, status 0) or the line is wrong (said on standard error with the
// usage, status 10); `status` is then the exit status.
std::optional<Options> parse_command_line(int argc, char** argv, int& status);

}  // namespace pkunzip
