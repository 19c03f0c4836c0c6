// SPDX-License-Identifier: MIT
// Test archives written by Python's zipfile, member by member (names kept exactly as given,
// "../" and backslashes included), and byte patches of their headers.
#pragma once

#include <gtest/gtest.h>

#include "pkunzip_support.hpp"

namespace pktest {

struct ZipMember {
    std::string name;
    std::string data;
    int method = 8;  // 0 stored, 8 deflated, 12 bzip2, 14 lzma
};

// Writes `archive` from the members (data staged in files beside it).
inline void make_zip(const fs::path& archive, const std::vector<ZipMember>& members) {
    TempDir stage;
    std::vector<std::string> args{archive.string()};
    for (std::size_t i = 0; i < members.size(); ++i) {
        write_file(stage / ("m" + std::to_string(i)), members[i].data);
        args.push_back(members[i].name);
        args.push_back(std::to_string(members[i].method));
    }
    Result r = python(stage.path(), R"(
import sys, zipfile
out, rest = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(out, "w") as z:
    for i in range(0, len(rest), 2):
        info = zipfile.ZipInfo(rest[i], date_time=(1994, 5, 1, 12, 0, 0))
        info.compress_type = int(rest[i + 1])
        info.create_system = 0
        z.writestr(info, open("m%d" % (i // 2), "rb").read())
)",
                      args);
    ASSERT_EQ(r.status, 0) << r.err;
}

inline std::uint32_t get32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

inline void put16(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The header fields of the first member, local and central alike.
enum class Field { method, crc, compressed_size, size };

inline void patch_first_member(const fs::path& archive, Field f, std::uint32_t value) {
    std::string s = read_file(archive);
    std::size_t local = s.find(std::string("PK\x03\x04", 4));
    std::size_t central = s.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    // Offsets of the field in the local header and in the central directory entry.
    std::size_t lo = 0, co = 0;
    switch (f) {
        case Field::method:
            lo = 8, co = 10;
            break;
        case Field::crc:
            lo = 14, co = 16;
            break;
        case Field::compressed_size:
            lo = 18, co = 20;
            break;
        case Field::size:
            lo = 22, co = 24;
            break;
    }
    if (f == Field::method) {
        put16(s, local + lo, value);
        put16(s, central + co, value);
    } else {
        put32(s, local + lo, value);
        put32(s, central + co, value);
    }
    write_file(archive, s);
}

}  // namespace pktest
