// SPDX-License-Identifier: MIT
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Params p;
    if (!fuzz::params(data, size, p)) return 0;
    bool d64 = (p.choice & 1) == 0;
    fuzz::run(p, [d64](zipcore::Input& in, zipcore::Sink& out, std::uint64_t) {
        zipcore::inflate(in, out, d64);
    });
    return 0;
}
