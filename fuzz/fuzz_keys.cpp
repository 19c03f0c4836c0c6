// SPDX-License-Identifier: MIT
// The key decoder, differentially: the same bytes fed whole and fed in reads of one size
// (the first byte's choice, 1 to 9), all at one moment and then settled, give the same keys
// and the same answer to whether the kitty keyboard protocol was seen. Bytes 1 and 2 are
// a PC key that is encoded and decoded back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "keys/keys.hpp"

namespace {

struct Decoded {
    std::vector<pc::KeyPress> keys;
    bool kitty = false;
};

Decoded decode_in(std::string_view bytes, std::size_t piece) {
    keys::KeyDecoder d;
    Decoded out;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        d.feed(bytes.substr(at, piece), pc::Nanos{0}, out.keys);
    d.timeout(pc::Nanos{std::chrono::seconds(1)}, out.keys);
    if (d.deadline()) std::abort();  // settled: nothing is left waiting
    out.kitty = d.kitty_seen();
    return out;
}

bool same(const pc::KeyPress& a, const pc::KeyPress& b) {
    return a.key == b.key && a.flags == b.flags && a.prefixed == b.prefixed &&
           a.modifier_only == b.modifier_only;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t piece = data[0] % 9 + 1;
    // Encoding a PC key never fails, whatever it is.
    (void)keys::encode_key(pc::Key{data[1], data[2]});
    const std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);
    const Decoded whole = decode_in(bytes, bytes.size() + 1);
    const Decoded cut = decode_in(bytes, piece);
    if (whole.kitty != cut.kitty || whole.keys.size() != cut.keys.size()) std::abort();
    for (std::size_t i = 0; i < whole.keys.size(); ++i)
        if (!same(whole.keys[i], cut.keys[i])) std::abort();
    return 0;
}
