// SPDX-License-Identifier: MIT
// The readers of LHA/LZH, RAR 4 and 5 and 7z archives, on libarchive.
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "statuses.hpp"
#include "xtract/reader.hpp"

namespace xtract {

namespace {

std::uint16_t dos_date_of(const struct tm& t) {
    return static_cast<std::uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}
std::uint16_t dos_time_of(const struct tm& t) {
    return static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

struct ArchiveDeleter {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveDeleter>;

class LibarchiveReader : public Reader {
  public:
    LibarchiveReader(Format f, int fd) : format_(f), fd_(fd) {
        // libarchive gives names in the locale's character set, and has none but ASCII in
        // the C locale: names that are not ASCII come out as UTF-8, as RAR and 7z store them.
        static const bool utf8 = ::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
        (void)utf8;
    }

    std::vector<Member> members(std::optional<Failure>& damage) override {
        std::vector<Member> out;
        ArchivePtr a = open();
        struct archive_entry* e = nullptr;
        for (;;) {
            const int r = archive_read_next_header(a.get(), &e);
            if (r == ARCHIVE_EOF) break;
            if (r < ARCHIVE_WARN) {
                Failure f = archive_failure(a.get(), out.empty());
                if (out.empty()) throw f;
                damage = f;
                break;
            }
            out.push_back(member_of(e, out.size()));
        }
        return out;
    }

    void extract(const std::vector<std::size_t>& indices,
                 const std::function<void(const Member&, const Decode&)>& each) override {
        if (indices.empty()) return;
        ArchivePtr a = open();
        struct archive_entry* e = nullptr;
        std::size_t next = 0;
        for (std::size_t index = 0; next < indices.size(); ++index) {
            const int r = archive_read_next_header(a.get(), &e);
            if (r == ARCHIVE_EOF) return;
            if (r < ARCHIVE_WARN) throw archive_failure(a.get(), false);
            if (index != indices[next]) continue;
            ++next;
            const Member m = member_of(e, index);
            bool fatal = false;
            each(m, [&](zipcore::Sink& sink) { read_data(a.get(), m, sink, fatal); });
            if (fatal) return;  // the stream cannot go on to another member
        }
    }

  private:
    ArchivePtr open() {
        if (::lseek(fd_, 0, SEEK_SET) != 0) throw Failure(kNoArchive, "cannot read the archive");
        ArchivePtr a(archive_read_new());
        if (!a) throw std::bad_alloc();
        switch (format_) {
            case Format::lha:
                archive_read_support_format_lha(a.get());
                break;
            case Format::rar:
                archive_read_support_format_rar(a.get());
                archive_read_support_format_rar5(a.get());
                break;
            case Format::seven_zip:
                archive_read_support_format_7zip(a.get());
                break;
            case Format::arj:
                break;
        }
        if (archive_read_open_fd(a.get(), fd_, 1 << 16) != ARCHIVE_OK)
            throw archive_failure(a.get(), true);
        return a;
    }

    Member member_of(struct archive_entry* e, std::size_t index) const {
        Member m;
        m.index = index;
        const char* name = archive_entry_pathname_utf8(e);
        if (name == nullptr) name = archive_entry_pathname(e);
        m.name = name != nullptr ? name : "";
        // A hard link's data is its target's: it is no file of its own here.
        m.is_file = archive_entry_filetype(e) == AE_IFREG && archive_entry_hardlink(e) == nullptr;
        m.encrypted = archive_entry_is_encrypted(e) != 0;
        m.size_known = archive_entry_size_is_set(e) != 0;
        m.size = m.size_known ? static_cast<std::uint64_t>(archive_entry_size(e)) : 0;
        if (archive_entry_mtime_is_set(e)) {
            const time_t t = archive_entry_mtime(e);
            struct tm tm {};
            if (::localtime_r(&t, &tm) != nullptr && tm.tm_year >= 80 && tm.tm_year < 80 + 128) {
                m.dos_date = dos_date_of(tm);
                m.dos_time = dos_time_of(tm);
            }
        }
        return m;
    }

    void read_data(struct archive* a, const Member& m, zipcore::Sink& sink, bool& fatal) const {
        std::uint64_t written = 0;
        std::uint8_t buf[1 << 16];
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buf, sizeof buf);
            if (n == 0) break;
            if (n < 0) {
                fatal = n == ARCHIVE_FATAL;
                throw member_failure(a);
            }
            written += static_cast<std::uint64_t>(n);
            if (m.size_known && written > m.size)
                throw Failure(kDamagedMember, "data longer than its stored size");
            sink.write(buf, static_cast<std::size_t>(n));
        }
        if (m.size_known && written != m.size)
            throw Failure(kDamagedMember, "data shorter than its stored size");
    }

    // libarchive's own words, which name what it found ("Bad RAR file", "Damaged 7-Zip
    // archive", "Invalid LZH header"); the format named when it found none at all.
    Failure archive_failure(struct archive* a, bool at_start) const {
        const char* s = archive_error_string(a);
        std::string reason = s != nullptr ? s : "";
        if (mentions_encryption(reason)) return Failure(kUnsupported, "encrypted");
        if (at_start && (reason.empty() || reason.find("Unrecognized archive format") == 0))
            return Failure(kDamagedArchive, std::string("not ") + info(format_).archive_words);
        if (reason.empty()) reason = "damaged archive";
        return Failure(kDamagedArchive, reason);
    }

    static Failure member_failure(struct archive* a) {
        const char* s = archive_error_string(a);
        std::string reason = s != nullptr ? s : "damaged compressed data";
        if (mentions_encryption(reason)) return Failure(kUnsupported, "encrypted");
        // "Unknown codec ID", "Unsupported block header size": what this libarchive cannot
        // decode, which need not be damage.
        if (reason.find("codec") != std::string::npos ||
            reason.find("nsupported") != std::string::npos)
            return Failure(kUnsupported, reason);
        return Failure(kDamagedMember, reason);
    }

    static bool mentions_encryption(const std::string& s) {
        return s.find("ncrypt") != std::string::npos || s.find("assphrase") != std::string::npos;
    }

    Format format_;
    int fd_;
};

}  // namespace

std::unique_ptr<Reader> open_libarchive_reader(Format f, int fd) {
    return std::make_unique<LibarchiveReader>(f, fd);
}

}  // namespace xtract
