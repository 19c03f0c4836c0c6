// SPDX-License-Identifier: MIT
// The line reader of the name lists (.SEQ files): the input is the file, read through a
// channel whose reads bring at most the first byte's choice of bytes (1 to 256) at a time.
// The lines must be those a plain reading of the rules gives: a line ends at CR (with the
// LF after it) but not at a CR right after a lone LF, NULs are dropped, the file ends at its
// end or at Ctrl+Z, and a line longer than 32767 bytes comes in pieces of that length.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dos/names.hpp"
#include "error/error.hpp"
#include "host/channels.hpp"
#include "host/file_sys.hpp"
#include "run/run.hpp"

namespace kelpot {
// The channels alone, without the host's commands: no folder index answers their look-ups.
dos::Search folder_search() { return {}; }
}  // namespace kelpot

namespace {

std::size_t g_piece = 1;

ssize_t short_read(int fd, void* buf, std::size_t n) {
    return ::read(fd, buf, n < g_piece ? n : g_piece);
}

std::vector<std::string> expected_lines(std::string_view in) {
    constexpr std::size_t kMaxLine = 32767;
    std::vector<std::string> lines;
    std::size_t i = 0;
    auto at_end = [&] { return i >= in.size() || in[i] == '\x1a'; };
    while (!at_end()) {
        std::string line;
        bool after_lone_lf = false;
        while (!at_end()) {
            const char c = in[i];
            if (c == '\r' && !after_lone_lf) {
                ++i;
                if (i < in.size() && in[i] == '\n') ++i;
                break;
            }
            if (c == '\0') {
                ++i;
                continue;
            }
            if (line.size() == kMaxLine) break;
            ++i;
            line += c;
            after_lone_lf = c == '\n';
        }
        lines.push_back(line);
    }
    return lines;
}

// A folder of its own, where the file is written and read; the fuzzer's own folder is
// the current one again between inputs (its corpus paths are relative to it).
int folder_fd() {
    static const int fd = [] {
        char tmpl[] = "/tmp/kelpot-fuzz-seq-XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        const int d = p ? ::open(p, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (d < 0) std::abort();
        return d;
    }();
    return fd;
}

struct InFolder {
    InFolder() : back(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (back < 0 || ::fchdir(folder_fd()) != 0) std::abort();
    }
    ~InFolder() {
        if (::fchdir(back) != 0) std::abort();
        ::close(back);
    }
    int back;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const InFolder here;
    g_piece = data[0] + 1u;
    const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        const int fd = ::open("TARNEL2.SEQ", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) std::abort();
        if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            std::abort();
        ::close(fd);
    }
    kelpot::Run run;
    kelpot::file_sys().read = short_read;
    std::vector<std::string> got;
    try {
        kelpot::open_file("TARNEL2.SEQ", 1, kelpot::FileMode::Input);
        while (!kelpot::at_end(1)) got.push_back(kelpot::read_line(1));
        kelpot::close_all_files();
    } catch (const kelpot::BasicError&) {
        std::abort();  // a file that can be read gives lines, never an error
    }
    if (got != expected_lines(content)) std::abort();
    return 0;
}
