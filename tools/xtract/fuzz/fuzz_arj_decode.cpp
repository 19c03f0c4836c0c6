// SPDX-License-Identifier: MIT
// ARJ's decoders: the first byte's low bit chooses methods 1-3 or method 4.
#include "fuzz_common.hpp"
#include "xtract/arj.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Params p;
    if (!fuzz::params(data, size, p)) return 0;
    const bool fast = (p.choice & 1) != 0;
    fuzz::run(p, [=](zipcore::Input& in, zipcore::Sink& out, std::uint64_t n) {
        if (fast)
            arj::decode_fast(in, out, n);
        else
            arj::decode_huffman(in, out, n);
    });
    return 0;
}
