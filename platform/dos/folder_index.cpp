#include "dos/folder_index.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "file_system.hpp"

namespace dos {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kSelf = IN_DELETE_SELF | IN_MOVE_SELF;
// The folder is gone from where it was watched, or the watch with it.
constexpr std::uint32_t kGone = kSelf | IN_UNMOUNT | IN_IGNORED;

FolderIndex* g_in_use = nullptr;

}  // namespace

bool FolderIndex::TwinOrder::operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char ua = upper(a[i]), ub = upper(b[i]);
        if (ua != ub) return static_cast<unsigned char>(ua) < static_cast<unsigned char>(ub);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

FolderIndex::FolderIndex(const std::filesystem::path& dir) : dir_(dir) {
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    struct stat st {};
    const bool local = ::fstat(folder, &st) == 0 && local_file_system(folder);
    ::close(folder);
    if (!local) return;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    // IN_ONLYDIR: the watch is on the folder that was opened above or on nothing.
    if (::inotify_add_watch(fd_, dir.c_str(), kChanges | kSelf | IN_ONLYDIR) < 0 ||
        !read_folder())
        stop();
}

FolderIndex::~FolderIndex() { stop(); }

void FolderIndex::stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    names_.clear();
}

bool FolderIndex::read_folder() {
    names_.clear();
    const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    struct stat st {};
    if (::fstat(folder, &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_) {
        ::close(folder);
        return false;  // another folder stands there now
    }
    DIR* d = ::fdopendir(folder);
    if (d == nullptr) {
        ::close(folder);
        return false;
    }
    errno = 0;
    while (const struct dirent* de = ::readdir(d)) {
        const std::string_view name = de->d_name;
        if (name != "." && name != "..") names_.emplace(name);
        errno = 0;
    }
    const bool ok = errno == 0;
    ::closedir(d);
    return ok;
}

bool FolderIndex::catch_up() {
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN;
        if (n == 0) return false;
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
            if (ev->mask & kGone) return false;
            if (ev->mask & IN_Q_OVERFLOW) {
                // Changes were lost: what the folder holds now is read again. Events queued
                // after the overflow mark then apply on top, as after the first read.
                if (!read_folder()) return false;
                continue;
            }
            if (ev->len == 0) continue;
            const std::string_view name(ev->name);  // NUL-padded to ev->len
            if (ev->mask & (IN_CREATE | IN_MOVED_TO))
                names_.emplace(name);
            else if (ev->mask & (IN_DELETE | IN_MOVED_FROM))
                if (auto it = names_.find(name); it != names_.end()) names_.erase(it);
        }
    }
}

std::optional<std::string> FolderIndex::first_case_twin(std::string_view name, bool* answered) {
    *answered = false;
    if (!usable()) return std::nullopt;
    if (!catch_up()) {
        stop();
        return std::nullopt;
    }
    *answered = true;
    std::string capitals(name);
    for (char& c : capitals) c = upper(c);
    // The capitals sort first among the case variants, so the first name not below them is
    // the first twin when there is one.
    const auto it = names_.lower_bound(std::string_view(capitals));
    if (it == names_.end() || it->size() != capitals.size()) return std::nullopt;
    for (std::size_t i = 0; i < capitals.size(); ++i)
        if (upper((*it)[i]) != capitals[i]) return std::nullopt;
    return *it;
}

UseFolderIndex::UseFolderIndex(FolderIndex& index) { g_in_use = index.usable() ? &index : nullptr; }
UseFolderIndex::~UseFolderIndex() { g_in_use = nullptr; }

FolderIndex* folder_index_in_use() { return g_in_use; }

}  // namespace dos
