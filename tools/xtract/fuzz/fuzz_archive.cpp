// SPDX-License-Identifier: MIT
// Our readers over a whole archive image, the format chosen by the first byte: the member
// list, then every file decoded through the format's checks, as the extractors use them.
#include <sys/mman.h>
#include <unistd.h>

#include "xtract/reader.hpp"
#include "zipcore/decoders.hpp"

// libarchive asks for absurd sizes when a header says so, and handles the failed malloc
// itself; under ASan such a request would end the run instead of returning nothing.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = memfd_create("archive", 0);
    if (fd < 0 || size < 1) return 0;
    const auto format = static_cast<xtract::Format>(data[0] % 4);
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1))
        return 0;
    try {
        auto reader = xtract::open_reader(format, fd, size - 1);
        std::optional<xtract::Failure> damage;
        std::vector<xtract::Member> members = reader->members(damage);
        std::vector<std::size_t> files;
        for (const xtract::Member& m : members)
            if (m.is_file && m.size < (1 << 20) && files.size() < 64) files.push_back(m.index);
        reader->extract(files, [](const xtract::Member&, const xtract::Decode& decode) {
            zipcore::NullSink null;
            try {
                decode(null);
            } catch (const xtract::Failure&) {
            } catch (const zipcore::Error&) {
            }
        });
    } catch (const xtract::Failure&) {
    } catch (const zipcore::Error&) {
    }
    return 0;
}
