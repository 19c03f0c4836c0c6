// SPDX-License-Identifier: MIT
// The listing of -v: a header naming the zipfile, one line a member (length, method, size,
// ratio, date, time, CRC-32, name; '*' marks an encrypted member) and the totals.
#pragma once

#include <cstdint>
#include <string>

#include "report.hpp"
#include "zipcore/archive.hpp"

namespace pkunzip {

class Listing {
  public:
    explicit Listing(Report& report) : report_(report) {}

    void header(const std::string& zipfile_shown);
    void line(const zipcore::Entry& e);
    void totals();

  private:
    Report& report_;
    std::uint64_t count_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t packed_ = 0;
};

}  // namespace pkunzip
