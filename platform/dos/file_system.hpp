// SPDX-License-Identifier: MIT
// What the look-ups of this library need to know of the file system a folder is on.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace dos {

// Gives aliases as DirView::read does: called for the host names that need one, in byte
// order, once every own short name holding '~' has been marked taken (aliases always hold
// '~', so no other own name can meet one).
class AliasMaker {
  public:
    void take(std::string short_name) { taken_.insert(std::move(short_name)); }
    std::string alias_for(std::string_view host_name);
    void reserve(std::size_t n) { taken_.reserve(n); }

  private:
    std::unordered_set<std::string> taken_;
    // For each basis, the first N not yet found taken. Names are only ever added to taken_,
    // so the search for the next alias of a basis can start there instead of at 1: the same
    // aliases come out, and a folder of many names on one basis costs linear time.
    std::unordered_map<std::string, unsigned long> next_n_;
};

// Whether a host name is its own short name when no earlier case twin took it: a valid 8.3
// name of ASCII characters, not hidden.
bool may_be_own_name(std::string_view host_name);

// Whether look-ups in the open folder fd stay on this machine (ext4, XFS, Btrfs, tmpfs, ...).
// On a network or FUSE file system a name asked for may be a round trip to a server, and
// changes need not pass through this kernel.
bool local_file_system(int fd);

}  // namespace dos
