// SPDX-License-Identifier: MIT
// Shared by the tests of the other formats' extractors: where the programs are, the test
// archives of other formats, and ARJ archives written byte by byte (for headers no real
// archiver writes: paths that climb out, a garbled flag, a damaged CRC).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../pkunzip/pkunzip_support.hpp"

namespace xtest {

using namespace pktest;

inline const fs::path kBin = fs::path(KELPOT_BINARY_DIR) / KELPOT_EXTRACTORS_REL;
inline const fs::path kOther = fs::path(KELPOT_TESTDATA_ZIP).parent_path() / "other";

inline Result tool(const std::string& program, const fs::path& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), (kBin / program).string());
    return run_in(cwd, args);
}

inline void put16(std::string& s, unsigned v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

struct ArjMember {
    std::string name;
    std::string data;  // stored (method 0)
    std::uint8_t flags = 0;
    std::uint8_t file_type = 0;
    bool bad_crc = false;  // the stored CRC-32 does not match the data
};

// One ARJ header: the basic header with its CRC-32, no extended header.
inline std::string arj_header(std::uint8_t flags, std::uint8_t file_type, std::uint32_t comp,
                              std::uint32_t size, std::uint32_t crc, const std::string& name) {
    std::string h;
    h.push_back(30);  // size of the fixed part
    h.push_back(11);  // version made
    h.push_back(1);   // version needed
    h.push_back(0);   // MS-DOS
    h.push_back(static_cast<char>(flags));
    h.push_back(0);  // method: stored
    h.push_back(static_cast<char>(file_type));
    h.push_back(0);
    put32(h, 0x2C210000);  // 1 Jan 2002, 00:00
    put32(h, comp);
    put32(h, size);
    put32(h, crc);
    put16(h, 0);  // file name position
    put16(h, 0);  // access mode
    put16(h, 0);  // host data
    h += name;
    h.push_back('\0');
    h.push_back('\0');  // comment
    std::string out = "\x60\xEA";
    put16(out, static_cast<unsigned>(h.size()));
    out += h;
    put32(out, crc32_of(h));
    put16(out, 0);  // no extended header
    return out;
}

inline std::string arj_archive(const std::vector<ArjMember>& members) {
    std::string a = arj_header(0, 2, 0, 0, 0, "TEST.ARJ");
    for (const ArjMember& m : members) {
        const std::uint32_t crc = crc32_of(m.data) ^ (m.bad_crc ? 1u : 0u);
        a += arj_header(m.flags, m.file_type, static_cast<std::uint32_t>(m.data.size()),
                        static_cast<std::uint32_t>(m.data.size()), crc, m.name);
        a += m.data;
    }
    a += "\x60\xEA";
    put16(a, 0);
    return a;
}

}  // namespace xtest
