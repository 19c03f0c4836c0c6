// The headless front end: no display. What the program and its commands print goes to
// standard output as a transcript of lines; keys come from standard input, decoded like a
// terminal's, each byte (or key sequence) one press, handed over only when the program or a
// command asks for a key.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>

#include "frontend/frontend.hpp"
#include "frontend/transcript.hpp"
#include "keys/keys.hpp"
#include "posix/io.hpp"

namespace frontend {

namespace {

class HeadlessFrontEnd final : public FrontEnd {
  public:
    HeadlessFrontEnd() {
        // A reader that goes away (kelpot | head) must not end the run half-way: the
        // transcript is dropped from then on, the job goes on. Children start with the
        // default disposition again.
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        ::sigaction(SIGPIPE, &ign, &old_pipe_);
    }
    ~HeadlessFrontEnd() override { restore(); }

    void present(const pc::Display&, pc::Nanos, bool) override { flush(true); }
    // Whole lines only: a line still being written is sent once it is complete (or at a wait).
    void keep_up(const pc::Display&, pc::Nanos) override { flush(false); }

    int input_fd() const override { return !eof_ && pending_.empty() ? STDIN_FILENO : -1; }

    void read_input(pc::Nanos now, std::vector<pc::KeyPress>&) override { read_some(now); }

    std::optional<pc::Nanos> input_deadline() const override { return decoder_.deadline(); }
    void input_timeout(pc::Nanos now, std::vector<pc::KeyPress>&) override {
        std::vector<pc::KeyPress> keys;
        decoder_.timeout(now, keys);
        pending_.insert(pending_.end(), keys.begin(), keys.end());
    }

    bool keys_on_demand() const override { return true; }

    std::optional<pc::KeyPress> take_key(pc::Nanos now) override {
        if (pending_.empty() && !eof_) {
            if (auto due = decoder_.deadline(); due && *due <= now) input_timeout(now, unused_);
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (pending_.empty() && ::poll(&p, 1, 0) > 0 && p.revents) read_some(now);
        }
        if (pending_.empty()) return std::nullopt;
        const pc::KeyPress k = pending_.front();
        pending_.pop_front();
        return k;
    }

    void give_back(const std::vector<pc::KeyPress>& keys) override {
        pending_.insert(pending_.begin(), keys.begin(), keys.end());
    }

    bool input_ended() const override { return eof_ && pending_.empty(); }

    pc::PrintSink* print_sink() override { return &transcript_; }
    bool headless() const override { return true; }

    void restore() override {
        if (restored_) return;
        restored_ = true;
        transcript_.finish();
        flush(false);
        ::sigaction(SIGPIPE, &old_pipe_, nullptr);
    }

  private:
    void read_some(pc::Nanos now) {
        if (eof_) return;
        char buf[512];
        const ssize_t n = posix::read_some(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            std::vector<pc::KeyPress> keys;
            decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), now, keys);
            pending_.insert(pending_.end(), keys.begin(), keys.end());
        } else if (!(n < 0 && errno == EAGAIN)) {
            // The end of input: a lone Esc still waiting for the rest of a sequence is an Esc.
            eof_ = true;
            input_timeout(now + keys::kEscTimeout * 2, unused_);
        }
    }

    void flush(bool partial) {
        out_.clear();
        transcript_.take(out_, partial);
        // Closed or failing: nobody reads the transcript any more.
        if (out_ok_ && !out_.empty())
            out_ok_ = posix::write_all_waiting(STDOUT_FILENO, out_, -1).ok();
    }

    keys::KeyDecoder decoder_;
    std::deque<pc::KeyPress> pending_;
    std::vector<pc::KeyPress> unused_;
    bool eof_ = ::fcntl(STDIN_FILENO, F_GETFD) == -1;
    Transcript transcript_;
    std::string out_;
    bool out_ok_ = ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
    bool restored_ = false;
    struct sigaction old_pipe_ {};
};

}  // namespace

std::unique_ptr<FrontEnd> make_headless_frontend() { return std::make_unique<HeadlessFrontEnd>(); }

std::unique_ptr<FrontEnd> make_default_frontend() {
    const char* choice = std::getenv("KELPOT_DISPLAY");
    if (choice && std::strcmp(choice, "none") == 0) return make_headless_frontend();
    if (choice && *choice && std::strcmp(choice, "terminal") != 0)
        std::fprintf(
            stderr, "kelpot: KELPOT_DISPLAY=%s is not known (terminal, none); using the terminal\n",
            choice);
    if (auto fe = make_terminal_frontend()) return fe;
    std::fprintf(stderr,
                 "kelpot: no terminal: running without a display, as with KELPOT_DISPLAY=none "
                 "(lines to standard output, keys from standard input)\n");
    return make_headless_frontend();
}

}  // namespace frontend
