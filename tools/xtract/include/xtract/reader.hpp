// SPDX-License-Identifier: MIT
// One view of every archive format the bundled extractors read: the members' headers, then
// the data of chosen members, each through the format's own checks. ARJ is read by our own
// code (xtract/arj.hpp); LHA/LZH, RAR 4 and 5 and 7z by libarchive, each reader limited to
// its one format.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zipcore/stream.hpp"

namespace xtract {

enum class Format { arj, lha, rar, seven_zip };

// What each format's tool is called and takes: its DOS name, the extension a name without
// one is given, the format's name in messages.
struct FormatInfo {
    const char* program;        // "ARJ"
    const char* default_ext;    // ".ARJ"
    const char* archive_words;  // "an ARJ archive"
};
const FormatInfo& info(Format f);

// Why an archive or a member cannot be read, with the exit status it gives (pkunzip's:
// kDamagedMember, kDamagedArchive, kUnsupported for one encrypted or unsupported, and
// kNoZipfile for one that cannot be read).
class Failure : public std::runtime_error {
  public:
    Failure(int status, const std::string& reason) : std::runtime_error(reason), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

struct Member {
    std::size_t index = 0;  // in archive order
    std::string name;       // host bytes (UTF-8 where the archive says), folders included
    bool is_file = true;    // a regular file (folders, links and labels are not)
    bool encrypted = false;
    std::uint64_t size = 0;
    bool size_known = true;
    std::uint16_t dos_date = 0;  // the modification time, local, DOS form (0: none)
    std::uint16_t dos_time = 0;

    // The part after the last '/' or '\'.
    std::string file_name() const;
    bool at_root() const { return file_name().size() == name.size(); }
};

// Writes a member's bytes into a sink; throws Failure when they are damaged.
using Decode = std::function<void(zipcore::Sink&)>;

class Reader {
  public:
    virtual ~Reader() = default;
    // Every member header in order. A damage after some members is given in `damage`
    // (the members before it are returned); one before any throws Failure.
    virtual std::vector<Member> members(std::optional<Failure>& damage) = 0;
    // One pass over the archive: `each` gets every member of `indices` (ascending) and the
    // way to decode it, which it may leave unused. Throws Failure when the archive cannot be
    // read on to the next one.
    virtual void extract(const std::vector<std::size_t>& indices,
                         const std::function<void(const Member&, const Decode&)>& each) = 0;
};

// A reader for the archive open on fd (which stays the caller's); throws Failure when the
// file is not an archive of that format. ARJ's needs no libarchive, so that its program
// starts as quickly as pkunzip.
std::unique_ptr<Reader> open_arj_reader(int fd, std::uint64_t size);
std::unique_ptr<Reader> open_libarchive_reader(Format f, int fd);
inline std::unique_ptr<Reader> open_reader(Format f, int fd, std::uint64_t size) {
    return f == Format::arj ? open_arj_reader(fd, size) : open_libarchive_reader(f, fd);
}

}  // namespace xtract
