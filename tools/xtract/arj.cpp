// SPDX-License-Identifier: MIT
// ARJ's container: a chain of headers, each "60 EA", a 16-bit size, that many bytes (the
// fixed fields, the name, the comment), their CRC-32, then extended headers (16-bit size,
// bytes, CRC-32) up to one of size 0, then the member's compressed bytes. The first header is
// the archive's own; a header of size 0 ends the archive.
#include "xtract/arj.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "posix/io.hpp"
#include "zipcore/cursor.hpp"
#include "zipcore/decoders.hpp"

namespace arj {

namespace {

using zipcore::Errc;
using zipcore::fail;

constexpr std::uint8_t kId0 = 0x60;
constexpr std::uint8_t kId1 = 0xEA;
constexpr std::size_t kMaxHeader = 2600;
// How far into a file the main header is looked for: self-extractor stubs are tens of KB.
constexpr std::uint64_t kSearchLimit = std::uint64_t{1} << 20;

std::uint32_t crc32_of(const std::uint8_t* p, std::size_t n) {
    return static_cast<std::uint32_t>(::crc32(0, p, static_cast<uInt>(n)));
}

// Reads exactly n bytes at `at`; false when the file ends first.
bool read_at(int fd, std::uint64_t at, std::uint8_t* buf, std::size_t n) {
    const posix::Transfer t = posix::pread_all(fd, buf, n, static_cast<off_t>(at));
    if (!t.ok()) fail(Errc::read_error, t.error);
    return t.done == n;
}

struct Header {
    std::vector<std::uint8_t> bytes;  // the basic header; empty for the end of the archive
    std::uint64_t next = 0;           // offset after it and its extended headers
};

// The header at `at`; throws `damaged` when it is not a sound one.
Header read_header(int fd, std::uint64_t at, std::uint64_t file_size, Errc damaged) {
    std::uint8_t head[4];
    if (!read_at(fd, at, head, 4)) fail(Errc::truncated_record);
    if (head[0] != kId0 || head[1] != kId1) fail(damaged);
    const std::size_t size = head[2] | (head[3] << 8);
    Header h;
    if (size == 0) {
        h.next = at + 4;
        return h;
    }
    if (size > kMaxHeader) fail(damaged);
    h.bytes.resize(size + 4);
    if (!read_at(fd, at + 4, h.bytes.data(), size + 4)) fail(Errc::truncated_record);
    zipcore::ByteCursor crc({h.bytes.data() + size, 4});
    if (crc.u32() != crc32_of(h.bytes.data(), size)) fail(damaged);
    h.bytes.resize(size);
    std::uint64_t pos = at + 4 + size + 4;
    // Extended headers: skipped, but they must be there.
    for (;;) {
        std::uint8_t ext[2];
        if (!read_at(fd, pos, ext, 2)) fail(Errc::truncated_record);
        const std::uint64_t n = ext[0] | (ext[1] << 8);
        pos += 2;
        if (n == 0) break;
        pos += n + 4;
        if (pos > file_size) fail(Errc::truncated_record);
    }
    h.next = pos;
    return h;
}

bool main_header_at(int fd, std::uint64_t at, std::uint64_t file_size) {
    try {
        const Header h = read_header(fd, at, file_size, Errc::not_a_zip);
        return h.bytes.size() >= 7 && h.bytes[6] == kMainHeader;
    } catch (const zipcore::Error&) {
        return false;
    }
}

// The offset of the archive's main header: at the start, else the first sound one after a
// stub; nothing when there is none.
std::optional<std::uint64_t> find_main_header(int fd, std::uint64_t file_size) {
    if (main_header_at(fd, 0, file_size)) return 0;
    const std::uint64_t end = std::min(file_size, kSearchLimit);
    std::vector<std::uint8_t> buf(end);
    if (end > 0 && !read_at(fd, 0, buf.data(), end)) fail(Errc::read_error);
    for (std::uint64_t at = 0; at + 4 <= end; ++at) {
        const auto* p = static_cast<const std::uint8_t*>(
            std::memchr(buf.data() + at, kId0, static_cast<std::size_t>(end - at)));
        if (p == nullptr) break;
        at = static_cast<std::uint64_t>(p - buf.data());
        if (at + 4 > end || p[1] != kId1) continue;
        const std::size_t size = p[2] | (p[3] << 8);
        if (size == 0 || size > kMaxHeader) continue;
        if (main_header_at(fd, at, file_size)) return at;
    }
    return std::nullopt;
}

std::string nul_terminated(zipcore::ByteCursor& c) {
    std::string s;
    while (c.remaining() > 0) {
        const char ch = static_cast<char>(c.u8());
        if (ch == '\0') return s;
        s.push_back(ch);
    }
    fail(Errc::bad_local_header);
}

}  // namespace

std::string Member::file_name() const {
    const std::size_t sep = name.find_last_of("/\\");
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

bool method_supported(std::uint8_t method) { return method <= kFastest; }

Archive::Archive(int fd, std::uint64_t file_size) : fd_(fd), size_(file_size) {
    const std::optional<std::uint64_t> at = find_main_header(fd, file_size);
    if (!at) fail(Errc::not_a_zip);
    first_member_ = read_header(fd, *at, file_size, Errc::not_a_zip).next;
}

void Archive::for_each(const std::function<bool(const Member&)>& f) const {
    std::uint64_t at = first_member_;
    for (;;) {
        const Header h = read_header(fd_, at, size_, Errc::bad_local_header);
        if (h.bytes.empty()) return;
        zipcore::ByteCursor c(h.bytes, Errc::bad_local_header);
        const std::uint8_t first_size = c.u8();
        if (first_size < 24 || first_size > h.bytes.size()) fail(Errc::bad_local_header);
        Member m;
        c.skip(3);  // versions, host
        m.flags = c.u8();
        m.method = c.u8();
        m.file_type = c.u8();
        c.skip(1);
        m.dos_time = c.u16();
        m.dos_date = c.u16();
        m.compressed_size = c.u32();
        m.size = c.u32();
        m.crc = c.u32();
        zipcore::ByteCursor rest(h.bytes, Errc::bad_local_header);
        rest.skip(first_size);
        m.name = nul_terminated(rest);
        m.data_offset = h.next;
        if (m.data_offset + m.compressed_size > size_) fail(Errc::data_out_of_range);
        if (!f(m)) return;
        at = m.data_offset + m.compressed_size;
    }
}

void Archive::extract(const Member& m, zipcore::Sink& out) const {
    if (m.encrypted()) fail(Errc::encrypted);
    if (!method_supported(m.method) || (m.flags & kVolume) != 0) fail(Errc::unsupported_method);
    zipcore::FileInput in(fd_, m.data_offset, m.compressed_size);
    zipcore::CheckedSink check(out, m.size, m.crc);
    if (m.method == kStored)
        zipcore::copy_stored(in, check);
    else if (m.method == kFastest)
        decode_fast(in, check, m.size);
    else
        decode_huffman(in, check, m.size);
    check.finish();
}

}  // namespace arj
