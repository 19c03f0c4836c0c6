// SPDX-License-Identifier: MIT
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Params p;
    if (!fuzz::params(data, size, p)) return 0;
    int factor = p.choice % 4 + 1;
    fuzz::run(p, [factor](zipcore::Input& in, zipcore::Sink& out, std::uint64_t n) {
        zipcore::unreduce(in, out, n, factor);
    });
    return 0;
}
