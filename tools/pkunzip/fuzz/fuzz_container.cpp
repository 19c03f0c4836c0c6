// SPDX-License-Identifier: MIT
// The container reader over a whole archive image: end records, zip64, the central
// directory, local headers, then every member decoded through the size and CRC checks.
#include <sys/mman.h>
#include <unistd.h>

#include "zipcore/archive.hpp"
#include "zipcore/decoders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = memfd_create("archive", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    try {
        zipcore::Archive ar(fd, size);
        int members = 0;
        ar.for_each([&](const zipcore::Entry& e) {
            (void)e.file_name();
            (void)e.is_dir();
            if (++members > 64) return false;
            try {
                std::uint64_t at = ar.data_offset(e);
                if (e.encrypted() || !zipcore::method_supported(e.method)) return true;
                std::uint64_t cap = e.size > (1 << 20) ? (1 << 20) : e.size;
                zipcore::FileInput in(fd, at, e.compressed_size);
                zipcore::NullSink null;
                zipcore::CheckedSink check(null, cap, e.crc);
                zipcore::decode(e.method, e.flags, in, check, cap);
                check.finish();
            } catch (const zipcore::Error&) {
            }
            return true;
        });
    } catch (const zipcore::Error&) {
    }
    return 0;
}
