// SPDX-License-Identifier: MIT
// The terminal front end: the model drawn on /dev/tty with ECMA-48/xterm sequences, keys read
// from it in raw mode. The terminal is given back as it was found on every way out: a normal
// end, an exception (the caller's restore()), and the signals that end a program. A terminal
// without cursor addressing gets the transcript of lines instead of a drawn screen, and not
// one escape sequence.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "frontend/colour.hpp"
#include "frontend/detect.hpp"
#include "frontend/frontend.hpp"
#include "frontend/image.hpp"
#include "frontend/render.hpp"
#include "frontend/stdin_keys.hpp"
#include "frontend/terminfo.hpp"
#include "frontend/transcript.hpp"
#include "frontend/vt.hpp"
#include "keys/keys.hpp"
#include "posix/fd.hpp"
#include "posix/io.hpp"
#include "posix/signals.hpp"

namespace frontend {

namespace {

// About 60 frames a second.
constexpr pc::Nanos kFrameInterval = std::chrono::nanoseconds(1'000'000'000 / 60);
// How long the start-up waits for the terminal to answer its queries: a terminal nearby
// answers in a few milliseconds; one that never answers costs this once.
constexpr std::chrono::milliseconds kQueryTimeout{80};

// What a signal handler needs to give the terminal back: plain data, written before the
// handlers are installed and updated after each frame. The restore bytes live in a fixed
// buffer so the handler touches no allocator.
struct RestoreState {
    int fd = -1;
    termios saved{};
    char bytes[8192]{};  // room for the removal of every kitty image
    std::atomic<std::size_t> length{0};
    std::atomic<bool> active{false};
};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
RestoreState g_restore;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
volatile sig_atomic_t g_resized = 0;

// The handlers that give the terminal back before a signal ends the program.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): signal-handler state
posix::EndSignals g_end_signals;

// A terminal that is gone shows nothing more: the rest is dropped.
void write_all_raw(int fd, const char* p, std::size_t n) {
    (void)posix::write_all_waiting(fd, std::string_view(p, n), 100);
}

// Async-signal-safe: write, tcsetattr.
void restore_terminal_now() {
    if (!g_restore.active.exchange(false)) return;
    write_all_raw(g_restore.fd, g_restore.bytes, g_restore.length.load());
    ::tcsetattr(g_restore.fd, TCSAFLUSH, &g_restore.saved);
}

void on_end_signal(int sig) {
    const int saved_errno = errno;
    restore_terminal_now();
    g_end_signals.end_as_before(sig);  // the way the signal would have ended the program
    errno = saved_errno;
}

void on_winch(int) { g_resized = 1; }

class TerminalFrontEnd final : public FrontEnd {
  public:
    TerminalFrontEnd(posix::UniqueFd fd, termios saved, ColourDepth depth, bool transcript,
                     std::unique_ptr<StdinKeys> stdin_keys)
        : stdin_keys_(std::move(stdin_keys)),
          fd_(std::move(fd)),
          renderer_(depth),
          transcript_mode_(transcript),
          colourless_(depth == ColourDepth::None) {
        renderer_.set_erases_in_colour(erases_in_colour(std::getenv("TERM")));
        g_restore.fd = fd_.get();
        g_restore.saved = saved;
        set_restore_bytes(
            transcript_mode_ ? ""
                             : vt::join({vt::kSgrReset, vt::kAutowrapOn, "\r\n", vt::kCursorShow}));
        g_restore.active = true;
        install_handlers();

        termios& raw = raw_;
        raw = saved;
        // Raw input: every byte as it comes, Ctrl+C and Ctrl+Z as keys, no echo, no flow
        // control; output unprocessed, since every position is set explicitly.
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON | IXOFF);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // TCSANOW, not TCSAFLUSH: keys typed before the program started stay for it.
        ::tcsetattr(fd_.get(), TCSANOW, &raw);

        size_ = query_size();
        if (!transcript_mode_) {
            std::string setup = terminal_setup_bytes(size_);
            write_all_raw(fd_.get(), setup.data(), setup.size());
            start_images();
        }
    }

    ~TerminalFrontEnd() override { restore(); }

    void present(const pc::Display& display, pc::Nanos now, bool force) override {
        if (!g_restore.active) return;
        if (transcript_mode_) {
            // Lines as they are printed, and a prompt's start while it waits for its key.
            out_.clear();
            transcript_.take(out_, true);
            write_all_raw(fd_.get(), out_.data(), out_.size());
            return;
        }
        bool resized = false;
        if (g_resized) {
            g_resized = 0;
            const TermSize s = query_size();
            if (!(s == size_)) {
                size_ = s;
                resized = true;
            }
            renderer_.invalidate();
            resized_images();
            resized = true;
        }
        if (!resized && shown_ && display.generation() == generation_) {
            owed_ = false;
            return;
        }
        if (!force && shown_ && now < last_frame_ + kFrameInterval) {
            owed_ = true;
            return;
        }
        out_.clear();
        // The speaker: one bell a frame for the rings since the last (a flood of keys
        // beeps at the frame rate, not once a key).
        if (display.rings() != rings_) {
            rings_ = display.rings();
            out_.push_back('\a');
        }
        if (images_ && display.mode() == pc::VideoMode::Graphics && size_.rows >= pc::kRows &&
            size_.cols >= pc::kCols) {
            // The graphics screen as an image over the cell area; the cell renderer draws
            // everything else and the graphics screen of a terminal too small for it.
            if (!image_shown_) images_->invalidate();
            image_shown_ = true;
            images_->render(display, out_);
        } else {
            if (image_shown_) {
                out_.append(images_->clear_bytes());
                renderer_.invalidate();
                image_shown_ = false;
            }
            renderer_.render(display, size_, out_);
        }
        write_all_raw(fd_.get(), out_.data(), out_.size());
        if (!cut_ && (size_.rows < pc::kRows || size_.cols < pc::kCols) && hides_content(display)) {
            cut_ = true;  // told on standard error at the end
            cut_size_ = size_;
        }
        shown_ = true;
        owed_ = false;
        generation_ = display.generation();
        last_frame_ = now;
        std::string restore;
        if (images_) {
            // An image cut short by a signal is ended first, and sixel display mode left.
            restore = images_->protocol() == ImageProtocol::Sixel
                          ? vt::join({vt::kSt, vt::kSixelDisplayOff})
                          : std::string(vt::kSt);
            // The images go (kitty keeps them over whatever the shell writes next).
            if (image_shown_) restore.append(images_->clear_bytes());
        }
        if (kitty_on_) restore.append(vt::kKittyKeysPop);
        // Over the graphics screen the shell starts on a cleared screen, since a sixel image
        // stays behind the text written over it; otherwise it goes on below the last text.
        if (image_shown_)
            restore.append(vt::join({vt::kSgrReset, vt::kAutowrapOn, vt::kCursorHome,
                                     vt::kEraseScreen, vt::kCursorShow}));
        else
            restore.append(renderer_.restore_bytes(display, size_));
        set_restore_bytes(restore);
    }

    std::optional<pc::Nanos> present_deadline() const override {
        if (!owed_) return std::nullopt;
        return last_frame_ + kFrameInterval;
    }

    bool watched() const override { return true; }

    int input_fd() const override { return input_open_ ? fd_.get() : -1; }

    void read_input(pc::Nanos now, std::vector<pc::KeyPress>& out) override {
        take_early_input(now, out);
        char buf[512];
        for (;;) {
            const ssize_t n = posix::read_some(fd_.get(), buf, sizeof buf);
            if (n > 0) {
                decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), now, out);
                if (!kitty_on_ && decoder_.kitty_seen()) enable_kitty();
                if (static_cast<std::size_t>(n) < sizeof buf) return;
                continue;
            }
            if (n < 0 && errno == EAGAIN) return;
            input_open_ = false;  // end of input or a hung-up terminal: stop polling it
            return;
        }
    }

    std::optional<pc::Nanos> input_deadline() const override {
        if (!early_input_.empty()) return pc::Nanos{0};  // keys typed during the queries: due now
        auto due = decoder_.deadline();
        if (stdin_keys_) {
            const auto script_due = stdin_keys_->deadline();
            if (!due || (script_due && *script_due < *due)) due = script_due;
        }
        return due;
    }
    void input_timeout(pc::Nanos now, std::vector<pc::KeyPress>& out) override {
        take_early_input(now, out);
        decoder_.timeout(now, out);
        if (stdin_keys_) stdin_keys_->timeout(now);
    }

    // Standard input that is not a terminal gives keys as it does without a display (each
    // when one is asked for; its end is the end of input), the terminal's keys come as typed.
    bool keys_on_demand() const override { return stdin_keys_ != nullptr; }
    bool reads_ahead() const override { return true; }
    int demand_fd() const override { return stdin_keys_ ? stdin_keys_->fd() : -1; }
    void read_demand(pc::Nanos now) override {
        if (stdin_keys_) stdin_keys_->read(now);
    }
    std::optional<pc::KeyPress> take_key(pc::Nanos now) override {
        return stdin_keys_ ? stdin_keys_->take(now) : std::nullopt;
    }
    void give_back(const std::vector<pc::KeyPress>& keys) override {
        if (stdin_keys_) stdin_keys_->give_back(keys);
    }

    bool input_ended() const override { return stdin_keys_ ? stdin_keys_->ended() : !input_open_; }

    pc::PrintSink* print_sink() override { return transcript_mode_ ? &transcript_ : nullptr; }

    std::string end_notice() const override {
        if (!cut_) return {};
        return "kelpot: part of the 80x25 screen did not fit the " +
               std::to_string(cut_size_.cols) + "x" + std::to_string(cut_size_.rows) + " terminal";
    }

    void suspend() override {
        if (!g_restore.active) return;
        if (transcript_mode_) {
            out_.clear();
            transcript_.take(out_, true);
            write_all_raw(fd_.get(), out_.data(), out_.size());
        }
        restore_terminal_now();
        // The whole job stops, as the shell's Ctrl+Z would stop it; this returns once it is
        // continued (fg).
        ::kill(0, SIGTSTP);
        ::tcsetattr(fd_.get(), TCSANOW, &raw_);
        g_restore.active = true;
        size_ = query_size();
        if (!transcript_mode_) {
            std::string setup = terminal_setup_bytes(size_);
            // The keyboard protocol's answer came at the start: it is switched on again
            // rather than asked for once more.
            if (setup.ends_with(vt::kKittyKeysQuery))
                setup.resize(setup.size() - vt::kKittyKeysQuery.size());
            if (kitty_on_) setup += vt::kitty_keys_push(keys::kKittyFlags);
            write_all_raw(fd_.get(), setup.data(), setup.size());
        }
        renderer_.invalidate();
        if (images_) images_->invalidate();
        image_shown_ = false;
        shown_ = false;
    }

    void restore() override {
        if (transcript_mode_ && g_restore.active) {
            transcript_.finish();
            out_.clear();
            transcript_.take(out_, false);
            write_all_raw(fd_.get(), out_.data(), out_.size());
        }
        restore_terminal_now();
        uninstall_handlers();
    }

  private:
    // Finds out whether and how the terminal shows images (KELPOT_GRAPHICS decides when
    // set; without colour, NO_COLOR, only then). The queries go right after the setup's
    // kitty keyboard query and end with the device attributes, so that one wait sees every
    // answer. Keys typed before or during the queries are kept for the key decoder.
    void start_images() {
        const char* choice = std::getenv("KELPOT_GRAPHICS");
        const bool multiplexer =
            inside_multiplexer(std::getenv("TMUX"), std::getenv("STY"), std::getenv("TERM"));
        // A multiplexer would take kitty images for titles: cells instead (said at start-up).
        if (multiplexer && choice && std::strcmp(choice, "kitty") == 0) choice = "cells";
        const bool forced =
            choice && (std::strcmp(choice, "sixel") == 0 || std::strcmp(choice, "kitty") == 0);
        if (colourless_ && !forced) return;
        TerminalReport report;
        if (graphics_queries_wanted(choice))
            report = query_terminal(fd_.get(), kQueryTimeout, early_input_, multiplexer);
        if (report.kitty_keyboard) enable_kitty();
        winsize ws{};
        if (::ioctl(fd_.get(), TIOCGWINSZ, &ws) != 0) ws = winsize{};
        cell_from_tty_ = !report.cell.known() && ws.ws_xpixel > 0 && ws.ws_ypixel > 0;
        const GraphicsChoice g =
            choose_graphics(choice, report, size_.cols, size_.rows, ws.ws_xpixel, ws.ws_ypixel);
        xterm_ = report.xterm;
        if (g.protocol != ImageProtocol::None) {
            images_ = std::make_unique<ImageRenderer>(g.protocol, g.cell, size_.rows);
            images_->set_last_row_by_scrolling(xterm_);
        }
    }

    // After a resize: the image is drawn again, at the new cell size when the tty tells it.
    void resized_images() {
        if (!images_) return;
        images_->invalidate();
        images_->set_terminal_rows(size_.rows);
        winsize ws{};
        if (!cell_from_tty_ || ::ioctl(fd_.get(), TIOCGWINSZ, &ws) != 0 || ws.ws_xpixel == 0 ||
            ws.ws_col == 0 || ws.ws_row == 0)
            return;
        CellSize cell{ws.ws_xpixel / ws.ws_col, ws.ws_ypixel / ws.ws_row};
        if (!cell.known() || cell == images_->cell()) return;
        // The same rule as at start-up for cells narrower than the PC's.
        if (cell.width < pc::kCellWidth) {
            if (images_->protocol() == ImageProtocol::Sixel) {
                images_.reset();
                image_shown_ = false;
                return;
            }
            cell = CellSize{};
        }
        images_ = std::make_unique<ImageRenderer>(images_->protocol(), cell, size_.rows);
        images_->set_last_row_by_scrolling(xterm_);
    }

    void take_early_input(pc::Nanos now, std::vector<pc::KeyPress>& out) {
        if (early_input_.empty()) return;
        decoder_.feed(early_input_, now, out);
        early_input_.clear();
        if (!kitty_on_ && decoder_.kitty_seen()) enable_kitty();
    }

    // The terminal answered the flags query: it speaks the kitty keyboard protocol, which
    // reports the modifier and lock states with every key.
    void enable_kitty() {
        kitty_on_ = true;
        if (!g_restore.active) return;
        const std::string push = vt::kitty_keys_push(keys::kKittyFlags);
        write_all_raw(fd_.get(), push.data(), push.size());
        // Popped again on the way out, before everything else is given back.
        std::string bytes(g_restore.bytes, g_restore.length.load());
        set_restore_bytes(std::string(vt::kKittyKeysPop) + bytes);
    }

    // Whether the screen shows something where this terminal cannot show it: a character,
    // or a colour other than black, outside the rows and columns drawn.
    bool hides_content(const pc::Display& d) const {
        const int top = renderer_.top();
        const int rows = std::clamp(size_.rows, 1, pc::kRows),
                  cols = std::clamp(size_.cols, 1, pc::kCols);
        auto hidden = [&](int r, int c) { return r < top || r >= top + rows || c >= cols; };
        if (d.mode() == pc::VideoMode::Text) {
            for (int r = 0; r < pc::kRows; ++r)
                for (int c = 0; c < pc::kCols; ++c) {
                    if (!hidden(r, c)) continue;
                    const pc::Cell cell = d.cell(r, c);
                    if ((cell.ch != ' ' && cell.ch != 0 && cell.ch != 0xFF) ||
                        d.shown_background(cell) != 0)
                        return true;
                }
            return false;
        }
        for (int y = 0; y < pc::kHeight; ++y)
            for (int x = 0; x < pc::kWidth; ++x)
                if (hidden(y / pc::kCellHeight, x / pc::kCellWidth) &&
                    !(pc::ega_rgb(d.palette(d.pixel(x, y))) == pc::Rgb{}))
                    return true;
        return false;
    }

    TermSize query_size() const {
        winsize ws{};
        TermSize s;
        if (::ioctl(fd_.get(), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            s.rows = ws.ws_row;
            s.cols = ws.ws_col;
        }
        return s;
    }

    static void set_restore_bytes(const std::string& s) {
        const std::size_t n = std::min(s.size(), sizeof g_restore.bytes);
        // Hide the bytes from a handler while they change.
        g_restore.length = 0;
        std::memcpy(g_restore.bytes, s.data(), n);
        g_restore.length = n;
    }

    void install_handlers() {
        g_end_signals.install({SIGINT, SIGTERM, SIGHUP, SIGQUIT}, on_end_signal);
        struct sigaction wa {};
        wa.sa_handler = on_winch;
        sigemptyset(&wa.sa_mask);
        ::sigaction(SIGWINCH, &wa, &old_winch_);  // no SA_RESTART: a wait wakes to redraw
        handlers_ = true;
    }

    void uninstall_handlers() {
        if (!handlers_) return;
        g_end_signals.uninstall();
        ::sigaction(SIGWINCH, &old_winch_, nullptr);
        handlers_ = false;
    }

    std::unique_ptr<StdinKeys> stdin_keys_;  // null: standard input is a terminal
    termios raw_{};                          // the settings the program runs with
    posix::UniqueFd fd_;                     // the terminal, closed when the front end goes
    Renderer renderer_;
    bool transcript_mode_;
    Transcript transcript_{"\r\n"};  // raw output: each line end is CR LF
    bool kitty_on_ = false;
    bool cut_ = false;                       // part of the screen could not be shown
    TermSize cut_size_{};                    // the terminal's size then
    bool colourless_;                        // NO_COLOR
    std::unique_ptr<ImageRenderer> images_;  // null: the graphics screen in cells
    bool image_shown_ = false;
    bool cell_from_tty_ = false;  // the cell size came from the tty's pixel size
    bool xterm_ = false;          // the terminal is xterm (its name and version said so)
    std::string early_input_;
    keys::KeyDecoder decoder_;
    TermSize size_{};
    std::string out_;
    bool shown_ = false;
    bool owed_ = false;
    bool input_open_ = true;
    bool handlers_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t rings_ = 0;
    pc::Nanos last_frame_{0};
    struct sigaction old_winch_ {};
};

}  // namespace

std::unique_ptr<FrontEnd> make_terminal_frontend() {
    posix::UniqueFd fd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return nullptr;
    termios saved{};
    if (::tcgetattr(fd.get(), &saved) != 0) return nullptr;
    const ColourDepth depth =
        colour_depth(std::getenv("COLORTERM"), std::getenv("TERM"), std::getenv("NO_COLOR"));
    const bool transcript = !addresses_cursor(std::getenv("TERM"));
    const bool multiplexer =
        inside_multiplexer(std::getenv("TMUX"), std::getenv("STY"), std::getenv("TERM"));
    if (const std::string w = graphics_choice_warning(std::getenv("KELPOT_GRAPHICS"), multiplexer);
        !w.empty())
        std::fprintf(stderr, "%s\n", w.c_str());
    std::unique_ptr<StdinKeys> stdin_keys;
    if (::isatty(STDIN_FILENO) == 0) stdin_keys = std::make_unique<StdinKeys>();
    return std::make_unique<TerminalFrontEnd>(std::move(fd), saved, depth, transcript,
                                              std::move(stdin_keys));
}

}  // namespace frontend
