// SPDX-License-Identifier: MIT
// Shared by the decoder fuzzers: the first input bytes choose the parameters, the rest is
// the compressed stream, fed in small chunks so every refill boundary is crossed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zipcore/decoders.hpp"

namespace fuzz {

struct Params {
    std::uint64_t size = 0;   // declared uncompressed size, capped at 1 MB
    std::uint8_t choice = 0;  // decoder-specific (factor, flags, method)
    std::size_t chunk = 1;
    const std::uint8_t* data = nullptr;
    std::size_t len = 0;
};

inline bool params(const std::uint8_t* data, std::size_t size, Params& p) {
    if (size < 4) return false;
    p.size = (data[0] | (data[1] << 8) | ((data[2] & 0x0F) << 16)) & 0xFFFFF;
    p.chunk = (data[2] >> 4) == 0 ? 4096 : (data[2] >> 4);
    p.choice = data[3];
    p.data = data + 4;
    p.len = size - 4;
    return true;
}

// Runs a decoder through the same size cap the extractor uses; decoding errors are expected.
template <typename F>
void run(const Params& p, F decoder) {
    zipcore::MemoryInput in({p.data, p.len}, p.chunk);
    zipcore::NullSink null;
    zipcore::CheckedSink check(null, p.size, 0);
    try {
        decoder(in, check, p.size);
    } catch (const zipcore::Error&) {
    }
}

}  // namespace fuzz
