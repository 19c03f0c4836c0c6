// SPDX-License-Identifier: MIT
// Extracting and testing members: each is decoded through the size and CRC-32 checks, into
// nothing (testing) or into a temporary file that takes the member's name, in capitals and
// without its folders, only when every check passed.
#pragma once

#include <string>
#include <unordered_map>

#include "command_line.hpp"
#include "report.hpp"
#include "zipcore/archive.hpp"

namespace pkunzip {

class Extractor {
  public:
    Extractor(const zipcore::Archive& archive, const Options& options, Report& report)
        : archive_(archive), options_(options), report_(report) {}

    // Extracts or tests one member, saying why when it cannot (and noting the status).
    void member(const zipcore::Entry& e);

  private:
    void test(const zipcore::Entry& e, const std::string& shown);
    void extract(const zipcore::Entry& e, const std::string& shown);
    void to_console(const zipcore::Entry& e);

    const zipcore::Archive& archive_;
    const Options& options_;
    Report& report_;
    // The member each file written in this run came from, by host name, so that a member
    // skipped because an earlier member of the same name took its place says which one did.
    std::unordered_map<std::string, std::string> written_from_;
};

}  // namespace pkunzip
