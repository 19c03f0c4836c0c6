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
// their usual way.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace dos {

class FolderIndex {
  public:
    // Watches and reads `dir`. When that is not possible the index is not usable and every
    // look-up goes its usual way.
    explicit FolderIndex(const std::filesystem::path& dir);
    ~FolderIndex();
    FolderIndex(const FolderIndex&) = delete;
    FolderIndex& operator=(const FolderIndex&) = delete;

    bool usable() const { return fd_ >= 0; }
    // Whether this is the index of the folder with this device and inode.
    bool indexes(dev_t dev, ino_t ino) const { return usable() && dev == dev_ && ino == ino_; }

    // The first in byte order of the host names equal to `name` but for the case of ASCII
    // letters, as a pass over the folder would find it now. Nothing when none is there;
    // nothing too (with *answered false) when the index can no longer tell.
    std::optional<std::string> first_case_twin(std::string_view name, bool* answered);

    std::size_t size() const { return names_.size(); }

  private:
    // Host names ordered by their capitals first, then by their bytes: a case twin's first in
    // byte order comes first among its twins.
    struct TwinOrder {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    bool read_folder();
    // Applies what the kernel queued; false when the index can no longer tell.
    bool catch_up();
    void stop();

    std::filesystem::path dir_;
    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::set<std::string, TwinOrder> names_;
};

// Makes the look-ups of this process (DirView::lookup, first_case_twin, to_host_path) in the
// index's folder answer from the index while the guard lives. One at a time.
class UseFolderIndex {
  public:
    explicit UseFolderIndex(FolderIndex& index);
    ~UseFolderIndex();
    UseFolderIndex(const UseFolderIndex&) = delete;
    UseFolderIndex& operator=(const UseFolderIndex&) = delete;
};

// The index in use, or nullptr.
FolderIndex* folder_index_in_use();

}  // namespace dos
