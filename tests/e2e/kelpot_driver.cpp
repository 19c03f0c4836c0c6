// SPDX-License-Identifier: MIT
#include "kelpot_driver.hpp"

#include <iostream>

namespace e2e {

namespace fs = std::filesystem;

// Takes a running program from stage to stage by watching its screen and sending keys. run_job
// joins the stages: question, report unless the answer was n or N, then the closing stage and the
// end. The loops that send keys rest on wait_quiet, which tells them when the output has been
// still long enough for another key. Functions with several steps fix one deadline on entry and
// hand on what is left of it, so the steps share a single time budget.
bool wait_for_question(Terminal& t, Clock::duration timeout) {
    return t.wait_for_text_at(3, 5, kQuestion, timeout);
}

bool wait_quiet(Terminal& t, Clock::duration quiet, Clock::time_point deadline,
                const std::function<bool()>& done) {
    std::size_t seen = t.output().size();
    auto last_change = Clock::now();
    for (;;) {
        if (done()) return true;
        const auto now = Clock::now();
        // A false result can mean quiet, a passed deadline or an ended child, so callers check for
        // themselves which it was.
        if (now >= deadline || now - last_change >= quiet || t.status()) return done();
        // Short slices let done() be asked often, and the last one is cut to end at the deadline.
        t.pump_for(std::min<Clock::duration>(milliseconds(20), deadline - now));
        if (t.output().size() != seen) {
            seen = t.output().size();
            last_change = Clock::now();
        }
    }
}

bool finish_report(Terminal& t, Clock::duration timeout, Clock::duration quiet) {
    const auto deadline = Clock::now() + timeout;
    // The screen is shown at the display rate, not before each command: when MORE's first
    // page follows the prompt within one frame, the prompt has scrolled away unseen and
    // MORE's own prompt is what shows.
    auto report = [&] { return t.text_on_screen(kReportPrompt) || t.text_on_screen(kMorePrompt); };
    if (!t.wait_for(report, timeout, "the report")) return false;
    auto closing = [&] { return t.text_on_screen(kClosingPrompt); };
    // A key after every quiet spell: it turns MORE's pages, or ends the 15-second wait.
    while (!wait_quiet(t, quiet, deadline, closing)) {
        // Quiet alone is no failure: the loop gives up only when time is over or the child has
        // ended, and otherwise sends a key.
        if (Clock::now() >= deadline || t.status()) {
            std::cerr << "e2e: the closing stage did not follow the report\n" << t.dump();
            return false;
        }
        t.send(" ");
    }
    return true;
}

bool has_seq_file(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string ext = e.path().extension().string();
        // toupper() is undefined for negative values other than EOF, hence the cast to unsigned
        // char first.
        for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (ext == ".SEQ") return true;
    }
    return false;
}

bool closing_wait_started(const Terminal& t, const fs::path& dir) {
    return t.text_on_screen(kClosingPrompt) && !has_seq_file(dir);
}

std::optional<ExitStatus> finish_closing(Terminal& t, const fs::path& dir, Clock::duration timeout,
                                         Clock::duration quiet) {
    const auto deadline = Clock::now() + timeout;
    if (!t.wait_for([&] { return closing_wait_started(t, dir); }, timeout,
                    "the closing stage's wait"))
        return std::nullopt;
    return press_keys_until_end(t, deadline - Clock::now(), quiet);
}

std::optional<ExitStatus> press_keys_until_end(Terminal& t, Clock::duration timeout,
                                               Clock::duration quiet) {
    const auto deadline = Clock::now() + timeout;
    auto ended = [&] { return t.status().has_value(); };
    while (!wait_quiet(t, quiet, deadline, ended)) {
        if (Clock::now() >= deadline) break;
        t.send("k");
    }
    // The deadline may have passed by now; the clamp turns a negative remainder into zero.
    return t.wait_exit(std::max<Clock::duration>(deadline - Clock::now(), milliseconds(0)));
}

std::optional<ExitStatus> run_job(Terminal& t, const fs::path& dir, std::string_view answer,
                                  Clock::duration timeout, Clock::duration quiet) {
    const auto deadline = Clock::now() + timeout;
    if (!wait_for_question(t, timeout)) return std::nullopt;
    t.send(answer);
    // The order of the tests matters: finish_report sends keys, so it must not run after n or N,
    // when no report comes.
    if (answer != "n" && answer != "N" && !finish_report(t, deadline - Clock::now(), quiet))
        return std::nullopt;
    return finish_closing(t, dir, deadline - Clock::now(), quiet);
}

}  // namespace e2e
