// SPDX-License-Identifier: MIT
#include "zipcore/archive.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "posix/io.hpp"
#include "text/cp437.hpp"
#include "text/utf8.hpp"
#include "zipcore/cursor.hpp"
#include "zipcore/decoders.hpp"

namespace zipcore {

namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;

constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// End record, longest comment, zip64 locator.
constexpr std::size_t kTailMax = kEndSize + 0xFFFF + kLocatorSize;
constexpr std::size_t kTailShort = 4096;

// A 32-bit size or offset with this value stands for the one in the zip64 extra field.
constexpr std::uint32_t kZip64Value = 0xFFFFFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

// The "version made by" hosts whose external attributes are the MS-DOS ones, and the
// MS-DOS directory attribute.
constexpr unsigned kHostMsDos = 0;
constexpr unsigned kHostNtfs = 11;
constexpr unsigned kHostVfat = 14;
constexpr std::uint32_t kDosDirectory = 0x10;

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Offset plus a signed correction, or nothing when the result leaves [0, limit].
std::optional<std::uint64_t> corrected(std::uint64_t off, std::int64_t adjust,
                                       std::uint64_t limit) {
    if (adjust < 0) {
        std::uint64_t a = static_cast<std::uint64_t>(-(adjust + 1)) + 1;
        if (off < a) return std::nullopt;
        off -= a;
    } else {
        std::uint64_t a = static_cast<std::uint64_t>(adjust);
        if (off > limit || a > limit - off) return std::nullopt;
        off += a;
    }
    if (off > limit) return std::nullopt;
    return off;
}

// Reads a block of the archive through a buffer that is refilled as a walk moves on, so the
// central directory of any size is read with few system calls and bounded memory.
class Reader {
  public:
    Reader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    // n bytes at off; throws truncated_record when they are not all in the file.
    std::span<const std::uint8_t> at(std::uint64_t off, std::size_t n) {
        if (off > size_ || n > size_ - off) fail(Errc::truncated_record);
        if (off < base_ || off + n > base_ + buf_.size()) {
            std::size_t want = std::max<std::size_t>(n, kChunk);
            if (want > size_ - off) want = static_cast<std::size_t>(size_ - off);
            buf_.resize(want);
            const posix::Transfer t =
                posix::pread_all(fd_, buf_.data(), want, static_cast<off_t>(off));
            if (!t.ok()) fail(Errc::read_error, t.error);
            if (t.done < want) fail(Errc::truncated_record);
            base_ = off;
        }
        return std::span<const std::uint8_t>(buf_).subspan(static_cast<std::size_t>(off - base_),
                                                           n);
    }

  private:
    static constexpr std::size_t kChunk = 1 << 16;
    int fd_;
    std::uint64_t size_;
    std::uint64_t base_ = 0;
    std::vector<std::uint8_t> buf_;
};

// The zip64 extended information extra field (ID 0001) replaces the fields that hold all
// ones, in this order.
void apply_zip64_extra(std::span<const std::uint8_t> extra, Entry& e, bool usize_max,
                       bool csize_max, bool offset_max) {
    ByteCursor c(extra, Errc::bad_central_dir);
    while (c.remaining() >= 4) {
        std::uint16_t id = c.u16();
        std::uint16_t len = c.u16();
        if (len > c.remaining()) return;  // a damaged extra field is ignored, as unzip does
        ByteCursor f = c.sub(len, Errc::bad_central_dir);
        if (id != kZip64ExtraId) continue;
        if (usize_max && f.remaining() >= 8) e.size = f.u64();
        if (csize_max && f.remaining() >= 8) e.compressed_size = f.u64();
        if (offset_max && f.remaining() >= 8) e.local_offset = f.u64();
        return;
    }
}

}  // namespace

const char* message(Errc e) {
    switch (e) {
        case Errc::not_a_zip:
            return "not a zip file (no end of central directory)";
        case Errc::truncated_record:
            return "archive truncated";
        case Errc::bad_zip64:
            return "damaged zip64 end record";
        case Errc::bad_central_dir:
            return "damaged central directory";
        case Errc::bad_local_header:
            return "damaged local header";
        case Errc::data_out_of_range:
            return "data runs past the end of the archive";
        case Errc::encrypted:
            return "encrypted";
        case Errc::unsupported_method:
            return "compression method not supported";
        case Errc::bad_data:
            return "damaged compressed data";
        case Errc::unexpected_end:
            return "compressed data truncated";
        case Errc::too_long:
            return "data longer than its stored size";
        case Errc::too_short:
            return "data shorter than its stored size";
        case Errc::crc_error:
            return "CRC error";
        case Errc::too_much_memory:
            return "needs more memory than allowed";
        case Errc::bad_name:
            return "unusable file name";
        case Errc::open_failed:
            return "cannot open zipfile";
        case Errc::read_error:
            return "read error";
        case Errc::create_failed:
            return "cannot create file";
        case Errc::write_failed:
            return "write error";
        case Errc::place_failed:
            return "cannot write";
    }
    return "error";
}

std::string describe(Errc code, int sys_err) {
    std::string text = message(code);
    if (sys_err != 0) {
        text += ": ";
        text += std::strerror(sys_err);
    }
    return text;
}

bool Entry::encrypted() const {
    return (flags & (gpflag::kEncrypted | gpflag::kStrongEncryption)) != 0 || method == kAes;
}

bool Entry::is_dir() const {
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
    // MS-DOS directory attribute, from systems whose attributes are the DOS ones.
    unsigned host = version_made >> 8;
    return (host == kHostMsDos || host == kHostNtfs || host == kHostVfat) &&
           (external_attr & kDosDirectory) != 0 && size == 0;
}

std::string Entry::file_name() const {
    std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string utf8_to_cp437(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const text::Utf8Char u = text::decode_utf8(s.substr(i));
        if (u.status != text::Utf8Status::ok) {
            out.push_back('_');  // and each further byte of a bad sequence on its own
            ++i;
            continue;
        }
        i += u.length;
        if (u.code < 0x80) {
            out.push_back(static_cast<char>(u.code));
            continue;
        }
        // A character whose byte is below 80h (a control code's picture, U+263A and so on)
        // would be a control character in the name.
        auto c = text::unicode_to_cp437(u.code);
        out.push_back(c && *c >= 0x80 ? static_cast<char>(*c) : '_');
    }
    return out;
}

Archive::Archive(int fd, std::uint64_t file_size) : fd_(fd), size_(file_size) {
    // Nearly every archive ends in an end record with a short comment or none: the last few
    // KB are enough, and the whole possible tail is read only when they are not.
    if (size_ > kTailShort && scan_tail(kTailShort, true)) return;
    scan_tail(kTailMax, false);
}

bool Archive::scan_tail(std::size_t want, bool first_try) {
    std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(size_, want));
    std::uint64_t tail_start = size_ - tail_len;
    std::vector<std::uint8_t> tail(tail_len);
    read_at(tail_start, tail.data(), tail_len);
    if (tail_len < kEndSize) fail(Errc::not_a_zip);
    // Backwards from the last possible place: the first end record that leads to a central
    // directory wins, so "PK\5\6" inside a comment does not derail us. On the first try a
    // record too near the start of the block to show its zip64 locator is left to the
    // second, and so is any damage.
    std::size_t lowest = first_try ? kLocatorSize : 0;
    std::optional<Error> first_error;
    for (std::size_t at = tail_len - kEndSize + 1; at-- > lowest;) {
        if (le32(&tail[at]) != kEndSig) continue;
        try {
            if (try_end_record(tail, at, tail_start)) return true;
        } catch (const Error& e) {
            if (first_try) return false;
            if (!first_error) first_error = e;
        }
        if (first_try) return false;
        if (!first_error) first_error = Error(Errc::bad_central_dir);
    }
    if (first_try) return false;
    throw first_error ? *first_error : Error(Errc::not_a_zip);
}

bool Archive::try_end_record(const std::vector<std::uint8_t>& tail, std::size_t at,
                             std::uint64_t tail_start) {
    ByteCursor c(std::span<const std::uint8_t>(tail).subspan(at, kEndSize));
    c.skip(4);
    c.skip(4);  // disk numbers: multi-volume archives are read as if on one disk
    std::uint64_t entries_here = c.u16();
    std::uint64_t entries = c.u16();
    std::uint64_t cd_size = c.u32();
    std::uint64_t cd_offset = c.u32();
    // The comment length is not checked: truncated or wrongly counted comments are common.
    std::uint64_t end_pos = tail_start + at;
    std::uint64_t cd_end = end_pos;  // the directory ends where the next record starts
    (void)entries_here;

    if (at >= kLocatorSize && le32(&tail[at - kLocatorSize]) == kZip64LocatorSig) {
        ByteCursor l(std::span<const std::uint8_t>(tail).subspan(at - kLocatorSize, kLocatorSize));
        l.skip(8);
        std::uint64_t z64_offset = l.u64();
        std::uint64_t loc_pos = end_pos - kLocatorSize;
        // Where the record is said to be, else just before the locator (junk in front).
        std::uint64_t z64_pos = z64_offset;
        if (!(z64_pos <= loc_pos && loc_pos - z64_pos >= kZip64EndSize &&
              signature_at(z64_pos, kZip64EndSig))) {
            if (loc_pos < kZip64EndSize || !signature_at(loc_pos - kZip64EndSize, kZip64EndSig))
                fail(Errc::bad_zip64);
            z64_pos = loc_pos - kZip64EndSize;
        }
        std::uint8_t rec[kZip64EndSize];
        read_at(z64_pos, rec, kZip64EndSize);
        ByteCursor z(rec, Errc::bad_zip64);
        z.skip(4 + 8 + 2 + 2 + 4 + 4 + 8);
        entries = z.u64();
        cd_size = z.u64();
        cd_offset = z.u64();
        cd_end = z64_pos;
    }

    if (cd_size > cd_end) fail(Errc::bad_central_dir);
    std::uint64_t actual = cd_end - cd_size;
    bool empty = entries == 0 && cd_size == 0;
    if (cd_offset <= cd_end && (empty || signature_at(cd_offset, kCentralSig))) {
        // The directory is where the record says; any bytes in front were counted.
        cd_offset_ = cd_offset;
        adjust_ = 0;
    } else if (empty || signature_at(actual, kCentralSig)) {
        cd_offset_ = actual;
        // Bytes in front of (or removed from) the archive shift every stored offset alike.
        adjust_ = actual >= cd_offset ? static_cast<std::int64_t>(actual - cd_offset)
                                      : -static_cast<std::int64_t>(cd_offset - actual);
    } else {
        return false;
    }
    entries_ = entries;
    cd_size_ = cd_size;
    return true;
}

void Archive::read_at(std::uint64_t off, std::uint8_t* buf, std::size_t n) const {
    if (off > size_ || n > size_ - off) fail(Errc::truncated_record);
    const posix::Transfer t = posix::pread_all(fd_, buf, n, static_cast<off_t>(off));
    if (!t.ok()) fail(Errc::read_error, t.error);
    if (t.done < n) fail(Errc::truncated_record);
}

bool Archive::signature_at(std::uint64_t off, std::uint32_t sig) const {
    if (off > size_ || size_ - off < 4) return false;
    std::uint8_t b[4];
    read_at(off, b, 4);
    return le32(b) == sig;
}

void Archive::for_each(const std::function<bool(const Entry&)>& f) const {
    Reader r(fd_, size_);
    std::uint64_t pos = cd_offset_;
    std::uint64_t seen = 0;
    // Walk records while they are there: the stored count is 16 bits in old writers and
    // wraps, so the signatures decide; a count short of the stored one means damage.
    while (size_ - pos >= 4 && le32(r.at(pos, 4).data()) == kCentralSig) {
        ByteCursor c(r.at(pos, std::min<std::uint64_t>(kCentralSize, size_ - pos)),
                     Errc::bad_central_dir);
        Entry e;
        c.skip(4);
        e.version_made = c.u16();
        c.skip(2);
        e.flags = c.u16();
        e.method = c.u16();
        e.dos_time = c.u16();
        e.dos_date = c.u16();
        e.crc = c.u32();
        e.compressed_size = c.u32();
        e.size = c.u32();
        std::size_t name_len = c.u16();
        std::size_t extra_len = c.u16();
        std::size_t comment_len = c.u16();
        c.skip(2 + 2);
        e.external_attr = c.u32();
        e.local_offset = c.u32();
        std::size_t var = name_len + extra_len + comment_len;
        if (size_ - pos < kCentralSize + var) fail(Errc::bad_central_dir);
        ByteCursor v(r.at(pos + kCentralSize, var), Errc::bad_central_dir);
        auto name = v.bytes(name_len);
        e.name.assign(name.begin(), name.end());
        if (e.flags & gpflag::kUtf8Name) e.name = utf8_to_cp437(e.name);
        apply_zip64_extra(v.bytes(extra_len), e, e.size == kZip64Value,
                          e.compressed_size == kZip64Value, e.local_offset == kZip64Value);
        pos += kCentralSize + var;
        ++seen;
        if (!f(e)) return;
    }
    if (seen < entries_ && (seen & 0xFFFF) != (entries_ & 0xFFFF)) fail(Errc::bad_central_dir);
}

std::uint64_t Archive::data_offset(const Entry& e) const {
    // The corrected offset first, then the stored one: some writers counted the junk in
    // front for the directory but not for the members, or the other way round.
    std::optional<std::uint64_t> at = corrected(e.local_offset, adjust_, size_);
    if (!at || !signature_at(*at, kLocalSig)) {
        at = e.local_offset;
        if (!signature_at(*at, kLocalSig)) fail(Errc::bad_local_header);
    }
    std::uint8_t h[kLocalSize];
    read_at(*at, h, kLocalSize);
    ByteCursor c(h, Errc::bad_local_header);
    c.skip(26);
    std::uint64_t name_len = c.u16();
    std::uint64_t extra_len = c.u16();
    std::uint64_t data = *at + kLocalSize + name_len + extra_len;
    if (data > size_ || e.compressed_size > size_ - data) fail(Errc::data_out_of_range);
    return data;
}

}  // namespace zipcore
