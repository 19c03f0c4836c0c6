#include "control/runner.hpp"

#include <new>

#include "error/error.hpp"
#include "machine/machine.hpp"
#include "screen/console.hpp"

namespace kelpot {

void reset_cancel_state();
void reset_end_state();

namespace {

struct ErrorState {
    bool armed = false;
    bool handling = false;
    int current = 0;
    bool skip_next_check = false;
    int missing_done = 0;
    std::function<void()> missing_description;
};

ErrorState g_error;
std::string g_base_name;

void short_pause() { timed_wait(2); }

void message_and_resume(std::string_view text) {
    put_line(text);
    short_pause();
}

// The error handler: picks the action by the number alone.
void handle_error(int number, std::source_location where) {
    if (!g_error.armed || g_error.handling || number <= 0 || number >= 256)
        fatal_error(number, where);
    g_error.handling = true;
    g_error.current = number;
    try {
        switch (number) {
            case 27:
                message_and_resume("Error, out of paper");
                break;
            case 62:
                message_and_resume("Invalid filename");
                break;
            case 52:
                message_and_resume("Bad filename");
                break;
            case 76:
                message_and_resume("Path not found");
                break;
            case 53:
                if (g_error.missing_description) {
                    g_error.missing_description();
                    ++g_error.missing_done;
                }
                break;
            default: {
                put_text("Error Code :");
                put_line(" " + std::to_string(number) + " ");
                short_pause();
                g_error.armed = false;
                fatal_error(number, where);
            }
        }
    } catch (const BasicError& second) {
        // An error while handling is not trapped: it ends the program with its own number.
        fatal_error(second.number, where);
    } catch (const std::bad_alloc&) {
        fatal_error(14, where);
    }
    // Resume after the failing statement; that statement starts without the boundary check.
    g_error.current = 0;
    g_error.handling = false;
    g_error.skip_next_check = true;
}

}  // namespace

bool statement(const std::function<void()>& body, std::source_location where) {
    if (g_error.skip_next_check)
        g_error.skip_next_check = false;
    else
        statement_boundary();
    try {
        body();
        return true;
    } catch (const BasicError& e) {
        handle_error(e.number, where);
    } catch (const std::bad_alloc&) {
        handle_error(14, where);
    }
    return false;
}

TestResult test(const std::function<bool()>& body, std::source_location where) {
    bool value = false;
    const bool completed = statement([&] { value = body(); }, where);
    return {completed, value};
}

bool leaves(const TestResult& t, std::source_location where) {
    if (t.completed && !t.value) return false;
    statement([] {}, where);
    return true;
}

void arm_error_trap() { g_error.armed = true; }
void set_missing_description_action(std::function<void()> action) {
    g_error.missing_description = std::move(action);
}
bool handling_error() { return g_error.handling; }
int missing_descriptions() { return g_error.missing_done; }

std::string_view error_text(int number) {
    switch (number) {
        case 5: return "Illegal function call";
        case 7: return "Out of memory";
        case 14: return "Out of string space";
        case 27: return "Out of paper";
        case 52: return "Bad file name or number";
        case 53: return "File not found";
        case 54: return "Bad file mode";
        case 55: return "File already open";
        case 57: return "Device I/O error";
        case 61: return "Disk full";
        case 62: return "Input past end of file";
        case 64: return "Bad file name";
        case 67: return "Too many files";
        case 68: return "Device unavailable";
        case 70: return "Permission denied";
        case 71: return "Disk not ready";
        case 72: return "Disk-media error";
        case 75: return "Path/File access error";
        case 76: return "Path not found";
        default: return "Unprintable error";
    }
}

void timed_wait(int seconds) {
    auto& m = machine();
    const pc::Nanos deadline = m.now() + pc::ticks_to_nanos(pc::wait_ticks(seconds));
    const std::uint64_t mark = m.keyboard.press_count();
    // The wait asks for a key: one from a script ends it at once, and so does the end of
    // input, after which no key can come.
    m.wait(deadline, [&] { return m.keyboard.press_count() != mark; }, {}, true);
}

std::string& current_base_name() { return g_base_name; }

void reset_run_control() {
    g_error = ErrorState{};
    g_base_name.clear();
    reset_cancel_state();
    reset_end_state();
}

}  // namespace kelpot
