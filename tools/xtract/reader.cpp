// The readers: ARJ on our own code, the others on libarchive.
#include "xtract/reader.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "text/cp437.hpp"
#include "text/utf8.hpp"
#include "xtract/arj.hpp"
#include "zipcore/error.hpp"

namespace xtract {

namespace {

// pkunzip's exit statuses.
constexpr int kDamagedMember = 2;
constexpr int kDamagedArchive = 3;
constexpr int kUnsupported = 4;
constexpr int kNoArchive = 9;

Failure from_zipcore(const zipcore::Error& e) {
    using zipcore::Errc;
    switch (e.code()) {
        case Errc::encrypted:
        case Errc::unsupported_method:
        case Errc::too_much_memory:
            return Failure(kUnsupported, e.what());
        case Errc::not_a_zip:
        case Errc::bad_local_header:
        case Errc::truncated_record:
        case Errc::data_out_of_range:
            return Failure(kDamagedArchive, e.what());
        case Errc::read_error:
        case Errc::open_failed:
            return Failure(kNoArchive, e.what());
        default:
            return Failure(kDamagedMember, e.what());
    }
}

std::string cp437_to_host(std::string_view name) {
    std::string out;
    for (char ch : name) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.push_back(ch);
        else
            text::append_utf8(out, text::cp437_to_unicode(b));
    }
    return out;
}

// --- ARJ ---------------------------------------------------------------------------------

class ArjReader : public Reader {
  public:
    ArjReader(int fd, std::uint64_t size) : archive_(open(fd, size)) {}

    std::vector<Member> members(std::optional<Failure>& damage) override {
        std::vector<Member> out;
        headers_.clear();
        try {
            archive_.for_each([&](const arj::Member& m) {
                Member x;
                x.index = out.size();
                x.name = cp437_to_host(m.name);
                x.is_file = m.is_file();
                x.encrypted = m.encrypted();
                x.size = m.size;
                x.dos_date = m.dos_date;
                x.dos_time = m.dos_time;
                out.push_back(x);
                headers_.push_back(m);
                return true;
            });
        } catch (const zipcore::Error& e) {
            if (out.empty()) throw from_zipcore(e);
            damage = from_zipcore(e);
        }
        return out;
    }

    void extract(const std::vector<std::size_t>& indices,
                 const std::function<void(const Member&, const Decode&)>& each) override {
        for (std::size_t i : indices) {
            const arj::Member& h = headers_.at(i);
            Member x;
            x.index = i;
            x.name = cp437_to_host(h.name);
            x.size = h.size;
            x.dos_date = h.dos_date;
            x.dos_time = h.dos_time;
            each(x, [&](zipcore::Sink& sink) {
                try {
                    archive_.extract(h, sink);
                } catch (const zipcore::Error& e) {
                    if ((h.flags & arj::kVolume) != 0)
                        throw Failure(kUnsupported, "continued in another volume");
                    if (e.code() == zipcore::Errc::unsupported_method)
                        throw Failure(
                            kUnsupported,
                            "compression method " + std::to_string(h.method) + " not supported");
                    throw from_zipcore(e);
                }
            });
        }
    }

  private:
    static arj::Archive open(int fd, std::uint64_t size) {
        try {
            return arj::Archive(fd, size);
        } catch (const zipcore::Error& e) {
            if (e.code() == zipcore::Errc::not_a_zip)
                throw Failure(kDamagedArchive, "not an ARJ archive");
            throw from_zipcore(e);
        }
    }

    arj::Archive archive_;
    std::vector<arj::Member> headers_;
};

// --- libarchive --------------------------------------------------------------------------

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

const FormatInfo& info(Format f) {
    static const FormatInfo kInfo[] = {
        {"ARJ", ".ARJ", "an ARJ archive"},
        {"LHA", ".LZH", "an LHA archive"},
        {"UNRAR", ".RAR", "a RAR archive"},
        {"7Z", ".7Z", "a 7-Zip archive"},
    };
    return kInfo[static_cast<int>(f)];
}

std::string Member::file_name() const {
    const std::size_t sep = name.find_last_of("/\\");
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

std::unique_ptr<Reader> open_reader(Format f, int fd, std::uint64_t size) {
    if (f == Format::arj) return std::make_unique<ArjReader>(fd, size);
    auto r = std::make_unique<LibarchiveReader>(f, fd);
    return r;
}

}  // namespace xtract
