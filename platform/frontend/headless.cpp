// The headless front end: shows nothing; keys come from standard input, decoded like a
// terminal's, so a script can type at the program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "frontend/frontend.hpp"
#include "frontend/keys.hpp"

namespace frontend {

namespace {

class HeadlessFrontEnd final : public FrontEnd {
public:
    void present(const pc::Display&, pc::Nanos, bool) override {}

    int input_fd() const override { return open_ ? STDIN_FILENO : -1; }

    void read_input(pc::Nanos now, std::vector<pc::KeyPress>& out) override {
        char buf[512];
        ssize_t n;
        do {
            n = ::read(STDIN_FILENO, buf, sizeof buf);
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), now, out);
        } else if (!(n < 0 && errno == EAGAIN)) {
            open_ = false;  // end of input: a pipe at EOF would otherwise wake every poll
        }
    }

    std::optional<pc::Nanos> input_deadline() const override { return decoder_.deadline(); }
    void input_timeout(pc::Nanos now, std::vector<pc::KeyPress>& out) override {
        decoder_.timeout(now, out);
    }
    void restore() override {}

private:
    KeyDecoder decoder_;
    bool open_ = ::fcntl(STDIN_FILENO, F_GETFD) != -1;
};

}  // namespace

std::unique_ptr<FrontEnd> make_headless_frontend() { return std::make_unique<HeadlessFrontEnd>(); }

std::unique_ptr<FrontEnd> make_default_frontend() {
    const char* choice = std::getenv("KELPOT_DISPLAY");
    if (choice && std::strcmp(choice, "none") == 0) return make_headless_frontend();
    if (choice && *choice && std::strcmp(choice, "terminal") != 0)
        std::fprintf(stderr, "kelpot: KELPOT_DISPLAY=%s is not known (terminal, none); using the terminal\n",
                     choice);
    if (auto fe = make_terminal_frontend()) return fe;
    return make_headless_frontend();
}

}  // namespace frontend
