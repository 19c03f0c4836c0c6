// SPDX-License-Identifier: MIT
#include "dos/folder_index.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "file_system.hpp"
#include "posix/folder.hpp"
#include "posix/io.hpp"
#include "text/ascii.hpp"

namespace dos {
namespace {

constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kSelf = IN_DELETE_SELF | IN_MOVE_SELF;
// The folder is gone from where it was watched, or the watch with it.
constexpr std::uint32_t kGone = kSelf | IN_UNMOUNT | IN_IGNORED;

}  // namespace

bool FolderIndex::TwinOrder::operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char ua = text::ascii_upper(a[i]), ub = text::ascii_upper(b[i]);
        if (ua != ub) return static_cast<unsigned char>(ua) < static_cast<unsigned char>(ub);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

void FolderIndex::NameSet::clear() {
    blocks_.clear();
    used_ = kBlock;
    stored_ = dead_ = 0;
    table_.clear();
    table_.shrink_to_fit();
    removed_.clear();
    removed_count_ = 0;
    made_.clear();
}

std::uint32_t FolderIndex::NameSet::store(std::string_view name) {
    const std::size_t n = std::min(name.size(), kBlock - 1);  // host names are far shorter
    if (used_ + n + 1 > kBlock) {
        blocks_.push_back(std::make_unique<char[]>(kBlock));
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, name.data(), n);
    at[n] = '\0';
    const auto where = static_cast<std::uint32_t>(((blocks_.size() - 1) << 16) | used_);
    used_ += n + 1;
    stored_ += n + 1;
    return where;
}

void FolderIndex::NameSet::add(std::string_view name) { table_.push_back(store(name)); }

void FolderIndex::NameSet::done() {
    std::sort(table_.begin(), table_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return TwinOrder{}(std::string_view(blocks_[a >> 16].get() + (a & 0xFFFF)),
                           std::string_view(blocks_[b >> 16].get() + (b & 0xFFFF)));
    });
    table_.shrink_to_fit();
    removed_.assign(table_.size(), false);
    removed_count_ = 0;
}

std::size_t FolderIndex::NameSet::lower_bound(std::string_view name) const {
    std::size_t lo = 0, hi = table_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (TwinOrder{}(at(mid), name))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool FolderIndex::NameSet::insert(std::string_view name) {
    if (const std::size_t i = lower_bound(name); i < table_.size() && at(i) == name) {
        if (!removed_[i]) return false;
        removed_[i] = false;
        --removed_count_;
        return true;
    }
    if (!made_.emplace(name).second) return false;
    merge();
    return true;
}

bool FolderIndex::NameSet::erase(std::string_view name) {
    if (const std::size_t i = lower_bound(name); i < table_.size() && at(i) == name) {
        if (removed_[i]) return false;
        removed_[i] = true;
        ++removed_count_;
        merge();
        return true;
    }
    const auto it = made_.find(name);
    if (it == made_.end()) return false;
    made_.erase(it);
    return true;
}

std::vector<std::string> FolderIndex::NameSet::twins(std::string_view capitals) const {
    std::vector<std::string> out;
    for (std::size_t i = lower_bound(capitals);
         i < table_.size() && text::ascii_iequal(at(i), capitals); ++i)
        if (!removed_[i]) out.emplace_back(at(i));
    for (auto it = made_.lower_bound(capitals);
         it != made_.end() && text::ascii_iequal(*it, capitals); ++it)
        out.push_back(*it);
    std::sort(out.begin(), out.end(), TwinOrder{});
    return out;
}

template <class Each>
void FolderIndex::NameSet::for_each(Each each) const {
    auto made = made_.begin();
    for (std::size_t i = 0; i < table_.size(); ++i) {
        if (removed_[i]) continue;
        for (; made != made_.end() && TwinOrder{}(*made, at(i)); ++made)
            each(std::string_view(*made));
        each(at(i));
    }
    for (; made != made_.end(); ++made) each(std::string_view(*made));
}

// Once the names made and removed since the table was sorted come to a few thousand (and a
// thirty-second of the table), they go into it: the names made are stored at the end of the
// blocks and a new table is merged from the old one and the tree, so that the tree stays
// small and a look-up a search of the table and a few steps in the tree. The blocks are laid
// anew only once half their bytes are names removed.
void FolderIndex::NameSet::merge() {
    const std::size_t changes = made_.size() + removed_count_;
    if (changes < 4096 || changes < table_.size() / 32) return;
    std::size_t removed_bytes = 0;
    for (std::size_t i = 0; i < table_.size(); ++i)
        if (removed_[i]) removed_bytes += at(i).size() + 1;
    if ((dead_ + removed_bytes) * 2 > stored_) {
        NameSet next;
        next.table_.reserve(size());
        for_each([&next](std::string_view name) { next.add(name); });  // already in twin order
        next.removed_.assign(next.table_.size(), false);
        *this = std::move(next);
        return;
    }
    std::vector<std::uint32_t> next;
    next.reserve(size());
    auto made = made_.begin();
    for (std::size_t i = 0; i < table_.size(); ++i) {
        if (removed_[i]) continue;
        for (; made != made_.end() && TwinOrder{}(*made, at(i)); ++made)
            next.push_back(store(*made));
        next.push_back(table_[i]);
    }
    for (; made != made_.end(); ++made) next.push_back(store(*made));
    dead_ += removed_bytes;
    table_ = std::move(next);
    removed_.assign(table_.size(), false);
    removed_count_ = 0;
    made_.clear();
}

FolderIndex::FolderIndex(const std::filesystem::path& dir) : dir_(dir) {
    {
        const posix::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!folder || ::fstat(folder.get(), &st) != 0 || !local_file_system(folder.get())) return;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
    fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_) return;
    // IN_ONLYDIR: the watch is on the folder that was opened above or on nothing.
    if (::inotify_add_watch(fd_.get(), dir.c_str(), kChanges | kSelf | IN_ONLYDIR) < 0 ||
        !read_folder())
        stop();
}

FolderIndex::~FolderIndex() { stop(); }

void FolderIndex::stop() {
    fd_.reset();
    names_.clear();
    need_alias_.clear();
    own_with_tilde_.clear();
    alias_host_.clear();
    aliases_valid_ = false;
}

std::size_t FolderIndex::refresh_twins(const std::string& capitals) {
    own_with_tilde_.erase(capitals);
    std::size_t n = 0;
    for (const std::string& twin : names_.twins(capitals)) {
        if (n++ == 0) {
            need_alias_.erase(twin);
            if (capitals.find('~') != std::string::npos) own_with_tilde_.insert(capitals);
        } else {
            need_alias_.insert(twin);
        }
    }
    return n;
}

void FolderIndex::note_change(const std::string& name, bool made) {
    if (name.empty() || name.front() == '.') return;  // hidden names are aliased last
    if (!may_be_own_name(name)) {
        if (made)
            need_alias_.insert(name);
        else
            need_alias_.erase(name);
        aliases_valid_ = false;
        return;
    }
    const std::string capitals = text::ascii_upper(name);
    if (!made) need_alias_.erase(name);
    const std::size_t after = refresh_twins(capitals);
    const std::size_t before = made ? after - 1 : after + 1;
    if (before > 1 || after > 1) {
        aliases_valid_ = false;  // a twin's alias came or went
    } else if (capitals.find('~') != std::string::npos) {
        // An own name no alias held leaves every alias as it was; one removed may free the
        // alias for a long name.
        if (!made || alias_host_.contains(capitals)) aliases_valid_ = false;
    }
}

bool FolderIndex::read_folder() {
    names_.clear();
    posix::UniqueFd folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return false;
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_)
        return false;  // another folder stands there now
    const auto add = [this](int, const struct dirent& de) {
        const std::string_view name = de.d_name;
        if (name != "." && name != "..") names_.add(name);
    };
    const bool ok = posix::for_each_entry(std::move(folder), add) == 0;
    names_.done();
    need_alias_.clear();
    own_with_tilde_.clear();
    aliases_valid_ = false;
    std::string group;  // the capitals of the case twins being walked
    names_.for_each([this, &group](std::string_view name) {
        if (name.front() == '.') return;
        if (!may_be_own_name(name)) {
            need_alias_.emplace(name);
            return;
        }
        std::string capitals = text::ascii_upper(name);
        if (capitals == group) {
            need_alias_.emplace(name);  // a later twin
            return;
        }
        if (capitals.find('~') != std::string::npos) own_with_tilde_.insert(capitals);
        group = std::move(capitals);
    });
    return ok;
}

bool FolderIndex::catch_up() {
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = posix::read_some(fd_.get(), buf, sizeof buf);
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
            if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
                if (names_.insert(name)) note_change(std::string(name), true);
            } else if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
                if (names_.erase(name)) note_change(std::string(name), false);
            }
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
    const std::string capitals = text::ascii_upper(name);
    // The capitals sort first among the case variants, so the first name not below them is
    // the first twin when there is one.
    std::vector<std::string> twins = names_.twins(capitals);
    if (twins.empty()) return std::nullopt;
    return std::move(twins.front());
}

void FolderIndex::make_aliases() {
    if (aliases_valid_) return;
    alias_host_.clear();
    AliasMaker aliases;
    for (const std::string& own : own_with_tilde_) aliases.take(own);
    for (const std::string& host : need_alias_) alias_host_.emplace(aliases.alias_for(host), host);
    aliases_valid_ = true;
}

std::vector<std::pair<std::string, std::string>> FolderIndex::names_with_tilde(bool* answered) {
    std::vector<std::pair<std::string, std::string>> out;
    *answered = false;
    if (!usable()) return out;
    if (!catch_up()) {
        stop();
        return out;
    }
    *answered = true;
    make_aliases();
    for (const std::string& own : own_with_tilde_)
        if (std::vector<std::string> twins = names_.twins(own); !twins.empty())
            out.emplace_back(own, std::move(twins.front()));
    for (const auto& [alias, host] : alias_host_) out.emplace_back(alias, host);
    return out;
}

std::optional<std::string> FolderIndex::host_for_short_name(std::string_view dos_name,
                                                            bool* answered) {
    *answered = false;
    if (!usable()) return std::nullopt;
    if (!catch_up()) {
        stop();
        return std::nullopt;
    }
    *answered = true;
    const std::string capitals = text::ascii_upper(dos_name);
    // The first of the name's case twins keeps it as its own short name.
    if (std::vector<std::string> twins = names_.twins(capitals); !twins.empty())
        return std::move(twins.front());
    if (capitals.find('~') == std::string::npos) return std::nullopt;
    if (!aliases_valid_) {
        alias_host_.clear();
        AliasMaker aliases;
        for (const std::string& own : own_with_tilde_) aliases.take(own);
        for (const std::string& host : need_alias_)
            alias_host_.emplace(aliases.alias_for(host), host);
        aliases_valid_ = true;
    }
    const auto it = alias_host_.find(capitals);
    if (it == alias_host_.end()) return std::nullopt;
    return it->second;
}

}  // namespace dos
