// SPDX-License-Identifier: MIT
// The ARJ container over a whole archive image: the main header search, every member
// header, then every member decoded through the size and CRC checks.
#include <sys/mman.h>
#include <unistd.h>

#include "xtract/arj.hpp"
#include "zipcore/decoders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = memfd_create("archive", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    try {
        arj::Archive ar(fd, size);
        int members = 0;
        ar.for_each([&](const arj::Member& m) {
            (void)m.file_name();
            if (++members > 64) return false;
            if (m.size > (1 << 20)) return true;
            try {
                zipcore::NullSink null;
                ar.extract(m, null);
            } catch (const zipcore::Error&) {
            }
            return true;
        });
    } catch (const zipcore::Error&) {
    }
    return 0;
}
