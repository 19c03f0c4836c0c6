// SPDX-License-Identifier: MIT
// Our glue around zlib, libbz2, liblzma and libzstd (headers, refills, end handling).
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Params p;
    if (!fuzz::params(data, size, p)) return 0;
    static const std::uint16_t kMethods[] = {zipcore::kStored, zipcore::kDeflated, zipcore::kBzip2,
                                             zipcore::kLzma,   zipcore::kXz,       zipcore::kZstd};
    std::uint16_t method = kMethods[p.choice % 6];
    std::uint16_t flags = (p.choice & 0x80) ? 2 : 0;
    fuzz::run(p, [=](zipcore::Input& in, zipcore::Sink& out, std::uint64_t n) {
        zipcore::decode(method, flags, in, out, n);
    });
    return 0;
}
