// SPDX-License-Identifier: MIT
// The DOS names of a folder: host names from the input are made in a fresh folder (a name
// after a 01h byte as a folder), half of them before the folder index starts, half after
// (and a few removed again), so that the index follows changes. Then: every name is a valid
// 8.3 name, none is given twice, each is found by its short and its host name, and
// looking a name up one by one, through the index or not and by either search, answers as
// the whole view does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/folder_index.hpp"
#include "dos/names.hpp"
#include "text/ascii.hpp"

namespace fs = std::filesystem;

namespace {

struct Name {
    std::string host;
    bool folder = false;
};

// Names between NUL bytes; '/' becomes '_', "." and ".." and empty ones are left out.
std::vector<Name> names_of(std::string_view in) {
    std::vector<Name> out;
    std::size_t at = 0;
    while (at <= in.size() && out.size() < 40) {
        const std::size_t end = std::min(in.find('\0', at), in.size());
        std::string n(in.substr(at, std::min<std::size_t>(end - at, 120)));
        at = end + 1;
        Name name;
        if (!n.empty() && n[0] == '\x01') {
            name.folder = true;
            n.erase(0, 1);
        }
        for (char& c : n)
            if (c == '/') c = '_';
        if (n.empty() || n == "." || n == "..") continue;
        name.host = n;
        out.push_back(name);
    }
    return out;
}

void make(const fs::path& dir, const Name& n) {
    const fs::path p = dir / n.host;
    if (n.folder) {
        ::mkdir(p.c_str(), 0755);
    } else {
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

std::optional<std::string> host_of(const dos::DirEntry* e) {
    if (!e) return std::nullopt;
    return e->host_name;
}

const fs::path& base() {
    static const fs::path b = [] {
        char tmpl[] = "/dev/shm/kelpot-fuzz-names-XXXXXX";
        const char* d = ::mkdtemp(tmpl);  // in memory where there is /dev/shm
        if (!d) {
            char elsewhere[] = "/tmp/kelpot-fuzz-names-XXXXXX";
            d = ::mkdtemp(elsewhere);
            if (!d) std::abort();
            return fs::path(d);
        }
        return fs::path(d);
    }();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<Name> names =
        names_of(std::string_view(reinterpret_cast<const char*>(data), size));
    const fs::path dir = base() / "d";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directory(dir);
    const std::size_t half = names.size() / 2;
    for (std::size_t i = 0; i < half; ++i) make(dir, names[i]);
    {
        dos::FolderIndex index(dir);
        const dos::Search search(&index);
        for (std::size_t i = half; i < names.size(); ++i) make(dir, names[i]);
        // Every third name of the first half goes again (as a file or an empty folder).
        for (std::size_t i = 0; i < half; i += 3) {
            const fs::path p = dir / names[i].host;
            if (::unlink(p.c_str()) != 0) ::rmdir(p.c_str());
        }

        const dos::DirView view = dos::DirView::read(dir);
        std::set<std::string> shorts;
        for (const dos::DirEntry& e : view.entries()) {
            if (!dos::is_valid_short_name(e.short_name)) std::abort();
            if (e.short_name != text::ascii_upper(e.short_name)) std::abort();
            if (!shorts.insert(e.short_name).second) std::abort();
            if (view.find_host(e.host_name) != &e) std::abort();
            if (!e.hidden && view.find(e.short_name) != &e) std::abort();
        }
        // Read again, the folder gives the same names.
        const dos::DirView again = dos::DirView::read(dir);
        if (again.entries().size() != view.entries().size()) std::abort();
        for (std::size_t i = 0; i < view.entries().size(); ++i)
            if (again.entries()[i].short_name != view.entries()[i].short_name ||
                again.entries()[i].host_name != view.entries()[i].host_name)
                std::abort();

        // What is asked: every short name, every host name as given and in capitals.
        std::vector<std::string> asked;
        for (const dos::DirEntry& e : view.entries()) asked.push_back(e.short_name);
        for (const Name& n : names) {
            asked.push_back(n.host);
            asked.push_back(text::ascii_upper(n.host));
        }
        for (const std::string& a : asked) {
            const std::optional<std::string> want = host_of(view.find(a));
            const auto got = dos::DirView::lookup(dir, a, search);
            if ((got ? std::optional<std::string>(got->host_name) : std::nullopt) != want)
                std::abort();
            bool answered = false;
            const auto twin = index.first_case_twin(a, &answered);
            if (answered && dos::DirView::first_case_twin(dir, a, search) != twin) std::abort();
        }
    }
    // Without the index, by either search, the same answers (the case variants asked one by
    // one only for names of a few letters: 2^letters questions).
    const dos::DirView view = dos::DirView::read(dir);
    auto few_letters = [](std::string_view n) {
        int letters = 0;
        for (char c : n) letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        return letters <= 8;
    };
    for (const dos::TwinSearch how : {dos::TwinSearch::variants, dos::TwinSearch::whole_folder}) {
        const bool all = how == dos::TwinSearch::whole_folder;
        for (const dos::DirEntry& e : view.entries()) {
            if (!all && !few_letters(e.short_name)) continue;
            const auto got = dos::DirView::lookup(dir, e.short_name, how);
            if (!e.hidden && (!got || got->host_name != e.host_name)) std::abort();
        }
        for (const Name& n : names) {
            if (!all && !few_letters(n.host)) continue;
            const auto got = dos::DirView::lookup(dir, n.host, how);
            if (host_of(view.find(n.host)) != (got ? std::optional(got->host_name) : std::nullopt))
                std::abort();
        }
    }
    return 0;
}
