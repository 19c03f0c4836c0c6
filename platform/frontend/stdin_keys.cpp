// SPDX-License-Identifier: MIT
#include "frontend/stdin_keys.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "posix/io.hpp"

namespace frontend {

// Queues the keys decoded from standard input and hands them out one at a time. While keys are
// queued, fd() gives -1 and take() does not read, so later input waits in the descriptor. A
// descriptor closed from the start counts as ended.
StdinKeys::StdinKeys() : eof_(::fcntl(STDIN_FILENO, F_GETFD) == -1) {}

int StdinKeys::fd() const { return !eof_ && pending_.empty() ? STDIN_FILENO : -1; }

void StdinKeys::read(pc::Nanos now) {
    if (eof_) return;
    char buf[512];
    const ssize_t n = posix::read_some(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
        std::vector<pc::KeyPress> keys;
        decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), now, keys);
        pending_.insert(pending_.end(), keys.begin(), keys.end());
    } else if (!(n < 0 && errno == EAGAIN)) {
        eof_ = true;
        // No more bytes can complete a sequence, so a time past the Esc timeout makes the decoder
        // let go of what it holds.
        timeout(now + keys::kEscTimeout * 2);
    }
}

void StdinKeys::timeout(pc::Nanos now) {
    std::vector<pc::KeyPress> keys;
    decoder_.timeout(now, keys);
    pending_.insert(pending_.end(), keys.begin(), keys.end());
}

std::optional<pc::KeyPress> StdinKeys::take(pc::Nanos now) {
    if (pending_.empty() && !eof_) {
        if (auto due = decoder_.deadline(); due && *due <= now) timeout(now);
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (pending_.empty() && ::poll(&p, 1, 0) > 0 && p.revents) read(now);
    }
    if (pending_.empty()) return std::nullopt;
    const pc::KeyPress k = pending_.front();
    pending_.pop_front();
    return k;
}

// Put back at the front in their own order: keys[0] is the next one taken.
void StdinKeys::give_back(const std::vector<pc::KeyPress>& keys) {
    pending_.insert(pending_.begin(), keys.begin(), keys.end());
}

}  // namespace frontend
