// SPDX-License-Identifier: MIT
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
#include "frontend/stdin_keys.hpp"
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

    int input_fd() const override { return keys_.fd(); }

    void read_input(pc::Nanos now, std::vector<pc::KeyPress>&) override { keys_.read(now); }

    std::optional<pc::Nanos> input_deadline() const override { return keys_.deadline(); }
    void input_timeout(pc::Nanos now, std::vector<pc::KeyPress>&) override { keys_.timeout(now); }

    bool keys_on_demand() const override { return true; }

    std::optional<pc::KeyPress> take_key(pc::Nanos now) override { return keys_.take(now); }

    void give_back(const std::vector<pc::KeyPress>& keys) override { keys_.give_back(keys); }

    bool input_ended() const override { return keys_.ended(); }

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
    void flush(bool partial) {
        out_.clear();
        transcript_.take(out_, partial);
        // Closed or failing: nobody reads the transcript any more (the job goes on).
        if (out_ok_ && !out_.empty()) {
            const posix::Transfer t = posix::write_all_waiting(STDOUT_FILENO, out_, -1);
            posix::note_standard_write(t);  // a full disk is said at the end
            out_ok_ = t.ok();
        }
    }

    StdinKeys keys_;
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
