// SPDX-License-Identifier: MIT
// pkunzip's exit statuses, which every extractor gives, by the names the readers use.
#pragma once

#include "report.hpp"

namespace xtract {

using pkunzip::kDamagedArchive;
using pkunzip::kDamagedMember;
using pkunzip::kUnsupported;
inline constexpr int kNoArchive = pkunzip::kNoZipfile;

}  // namespace xtract
