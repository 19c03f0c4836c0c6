// SPDX-License-Identifier: MIT
// What every reader shares, and the ARJ reader on our own code.
#include "xtract/reader.hpp"

#include <cstring>
#include <new>

#include "member_names.hpp"
#include "statuses.hpp"
#include "xtract/arj.hpp"
#include "zipcore/error.hpp"

namespace xtract {

namespace {

// Reads ARJ archives through the shared Reader interface and supplies the format table and name
// helper used with it. Opening builds the archive object, members() walks it and keeps each raw
// header, and extract() looks those headers up by index, so a listing has to come first. Errors
// from the archive code are turned into Failure objects with an exit status at each of these
// stages, and codes not listed in the switch count as damage to a member.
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

// --- ARJ ---------------------------------------------------------------------------------

class ArjReader : public Reader {
  public:
    // The archive is built through a static helper because a member initialiser has no room for
    // the try block that translates its errors.
    ArjReader(int fd, std::uint64_t size) : archive_(open(fd, size)) {}

    std::vector<Member> members(std::optional<Failure>& damage) override {
        std::vector<Member> out;
        // Without this, a second listing would append and the indices would no longer match the
        // headers.
        headers_.clear();
        try {
            archive_.for_each([&](const arj::Member& m) {
                Member x;
                // Taken before the push, so the first member gets 0, the same position its header
                // takes in headers_.
                x.index = out.size();
                x.name = pkunzip::cp437_to_host(m.name);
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
            // With nothing listed the error is thrown; after at least one member, the partial list
            // is returned and the error goes out through damage.
            if (out.empty()) throw from_zipcore(e);
            damage = from_zipcore(e);
        }
        return out;
    }

    void extract(const std::vector<std::size_t>& indices,
                 const std::function<void(const Member&, const Decode&)>& each) override {
        for (std::size_t i : indices) {
            // An index that members() has not listed makes at() throw std::out_of_range.
            const arj::Member& h = headers_.at(i);
            Member x;
            x.index = i;
            x.name = pkunzip::cp437_to_host(h.name);
            x.size = h.size;
            x.dos_date = h.dos_date;
            x.dos_time = h.dos_time;
            // Decoding happens only if the callback invokes this. It captures h by reference, so
            // it must not be kept beyond the call, nor members() run meanwhile.
            each(x, [&](zipcore::Sink& sink) {
                try {
                    archive_.extract(h, sink);
                } catch (const zipcore::Error& e) {
                    // Tested before the error code, so any archive error on a member with this
                    // flag is reported as unsupported.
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
            // Same status as from_zipcore would give; only the message changes, to name ARJ.
            if (e.code() == zipcore::Errc::not_a_zip)
                throw Failure(kDamagedArchive, "not an ARJ archive");
            throw from_zipcore(e);
        }
    }

    arj::Archive archive_;
    std::vector<arj::Member> headers_;
};

}  // namespace

const FormatInfo& info(Format f) {
    // Rows are picked by the numeric value of Format, unchecked, so their order must follow the
    // enum.
    static const FormatInfo kInfo[] = {
        {"ARJ", ".ARJ", "an ARJ archive"},
        {"LHA", ".LZH", "an LHA archive"},
        {"UNRAR", ".RAR", "a RAR archive"},
        {"7Z", ".7Z", "a 7-Zip archive"},
    };
    return kInfo[static_cast<int>(f)];
}

std::string Member::file_name() const {
    // Accepts either separator: "A/B\C.TXT" gives "C.TXT", and a name ending in one gives an empty
    // string.
    const std::size_t sep = name.find_last_of("/\\");
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

std::unique_ptr<Reader> open_arj_reader(int fd, std::uint64_t size) {
    return std::make_unique<ArjReader>(fd, size);
}

}  // namespace xtract
