// What the look-ups of this library need to know of the file system a folder is on.
#pragma once

namespace dos {

// Whether look-ups in the open folder fd stay on this machine (ext4, XFS, Btrfs, tmpfs, ...).
// On a network or FUSE file system a name asked for may be a round trip to a server, and
// changes need not pass through this kernel.
bool local_file_system(int fd);

}  // namespace dos
