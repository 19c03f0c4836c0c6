// SPDX-License-Identifier: MIT
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Params p;
    if (!fuzz::params(data, size, p)) return 0;
    bool large = (p.choice & 2) != 0;
    bool literals = (p.choice & 4) != 0;
    fuzz::run(p, [=](zipcore::Input& in, zipcore::Sink& out, std::uint64_t n) {
        zipcore::explode(in, out, n, large, literals);
    });
    return 0;
}
