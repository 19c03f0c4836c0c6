// SPDX-License-Identifier: MIT
// An index of one folder's host names without regard to case, kept current through inotify,
// for a process that looks names up in one folder again and again while other processes
// change it (kelpot's current folder during the extraction: a thousand archives mean
// thousands of look-ups of names that are not there).
//
// Exact, not a guess: the watch is placed before the folder is read, and every change made
// after that is queued by the kernel as it happens, so applying the queued changes in order
// to what the read saw gives the folder as it stands. The queue is drained before every
// answer. When the kernel's queue overflows the folder is read again; when the folder
// itself is moved or removed, or it is on a file system whose changes need not pass through
// this kernel (a network or FUSE file system), the index answers nothing and look-ups go
// their usual way. A look-up answers from an index only when its caller passes it
// (dos::Search in names.hpp).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "posix/fd.hpp"

namespace dos {

class FolderIndex {
  public:
    // Watches and reads `dir`. When that is not possible the index is not usable and every
    // look-up goes its usual way.
    explicit FolderIndex(const std::filesystem::path& dir);
    ~FolderIndex();
    FolderIndex(const FolderIndex&) = delete;
    FolderIndex& operator=(const FolderIndex&) = delete;

    bool usable() const { return static_cast<bool>(fd_); }
    // Whether this is the index of the folder with this device and inode.
    bool indexes(dev_t dev, ino_t ino) const { return usable() && dev == dev_ && ino == ino_; }

    // The first in byte order of the host names equal to `name` but for the case of ASCII
    // letters, as a pass over the folder would find it now. Nothing when none is there;
    // nothing too (with *answered false) when the index can no longer tell.
    std::optional<std::string> first_case_twin(std::string_view name, bool* answered);

    // The host name whose DOS short name is `dos_name` (a valid 8.3 name of ASCII characters),
    // own name or alias, as DirView::read(dir).find(dos_name) would find it now; answered as
    // first_case_twin is. Aliases are worked out from the index, again only after a change
    // that can move one: a long name or a case twin made or removed, or an own name holding
    // '~' removed (or made where an alias stood).
    std::optional<std::string> host_for_short_name(std::string_view dos_name, bool* answered);

    // Every visible short name holding '~' (own names and aliases) with its host name, in no
    // particular order; answered as first_case_twin is.
    std::vector<std::pair<std::string, std::string>> names_with_tilde(bool* answered);

    std::size_t size() const { return names_.size(); }

  private:
    // Works the aliases out again when a change may have moved one.
    void make_aliases();
    // Host names ordered by their capitals first, then by their bytes: a case twin's first in
    // byte order comes first among its twins.
    struct TwinOrder {
        using is_transparent = void;  // NOLINT(readability-identifier-naming) the standard's
        bool operator()(std::string_view a, std::string_view b) const;
    };

    // The folder's names in twin order, kept small: the names lie end to end in blocks of
    // 64 KiB that are only ever added to, with a sorted table of where each begins (a few
    // bytes a name beyond its letters); the few made since the table was sorted wait in a
    // small tree, those removed since are marked. Merged into the table again once the tree
    // and the marks grow.
    class NameSet {
      public:
        void clear();
        // Starts a new set; each name is added once with add() and the set sorted by done().
        void add(std::string_view name);
        void done();
        bool insert(std::string_view name);  // false: already there
        bool erase(std::string_view name);   // false: not there
        // The names equal to these capitals but for case, in twin order.
        std::vector<std::string> twins(std::string_view capitals) const;
        std::size_t size() const { return table_.size() - removed_count_ + made_.size(); }
        // Calls each(name) for every name in twin order.
        template <class Each>
        void for_each(Each each) const;

      private:
        static constexpr std::size_t kBlock = 1 << 16;
        std::string_view at(std::size_t i) const {
            return std::string_view(blocks_[table_[i] >> 16].get() + (table_[i] & 0xFFFF));
        }
        // Where the name now lies at the end of the blocks.
        std::uint32_t store(std::string_view name);
        std::size_t lower_bound(std::string_view name) const;
        void merge();

        std::vector<std::unique_ptr<char[]>> blocks_;  // the names, each ended by a NUL
        std::size_t used_ = kBlock;                    // of the last block
        std::size_t stored_ = 0, dead_ = 0;            // bytes of names, of names removed
        std::vector<std::uint32_t> table_;  // block << 16 | place of each name, in twin order
        std::vector<bool> removed_;         // by place in table_
        std::size_t removed_count_ = 0;
        std::set<std::string, TwinOrder> made_;
    };

    bool read_folder();
    // Applies what the kernel queued; false when the index can no longer tell.
    bool catch_up();
    void stop();
    // Keeps the names aliases are worked out from current after `name` was made or removed.
    void note_change(const std::string& name, bool made);
    // The case twins of these capitals: the first is its own short name, the rest need aliases.
    std::size_t refresh_twins(const std::string& capitals);

    std::filesystem::path dir_;
    posix::UniqueFd fd_;  // the inotify watch
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    NameSet names_;
    // What aliases depend on: the visible host names that need one (long names, later case
    // twins), in byte order, and the own short names that hold '~'.
    std::set<std::string> need_alias_;
    std::set<std::string> own_with_tilde_;
    bool aliases_valid_ = false;
    std::unordered_map<std::string, std::string> alias_host_;  // alias -> host name
};

}  // namespace dos
