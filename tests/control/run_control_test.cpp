// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "control/control_state.hpp"
#include "control/runner.hpp"
#include "control/startup.hpp"
#include "error/error.hpp"
#include "host/channels.hpp"
#include "run/run.hpp"
#include "screen/console.hpp"
#include "support/stage_fixture.hpp"
#include "support/test_machine.hpp"

namespace kelpot {
namespace {

using namespace std::chrono_literals;
using testing::TestMachine;

constexpr pc::Key kEsc{27, pc::code_of(pc::ScanCode::Esc)};

class RunControlTest : public ::testing::Test {
  protected:
    RunControlTest() {
        set_standard_streams(false, false);
        start_up_traps();
    }

    static int run(const std::function<void()>& script) { return testing::status_of(script); }

    std::string row(int r) const { return testing::text_row(tm.machine->display, r); }
    bool screen_has(std::string_view text) const {
        for (int r = 1; r <= 25; ++r)
            if (row(r).find(text) != std::string::npos) return true;
        return false;
    }
    pc::Nanos now() const { return tm.clock->now(); }
    void press(pc::Key k, std::uint8_t flags = 0, bool prefixed = false) {
        tm.machine->keyboard.press(pc::KeyPress{k, flags, prefixed, false});
    }

    TestMachine tm;
};

struct EscCase {
    const char* name;
    std::uint8_t flags;
    bool prefixed;
    bool caught;
};

class EscTrapTest : public RunControlTest, public ::testing::WithParamInterface<EscCase> {};

TEST_P(EscTrapTest, EscIsCaughtOnlyWithoutModifiersAndLocks) {
    const EscCase& c = GetParam();
    press(kEsc, c.flags, c.prefixed);
    bool next_ran = false;
    const int status = run([&] { statement([&] { next_ran = true; }); });
    if (c.caught) {
        EXPECT_EQ(status, kExitCancelled);
        EXPECT_FALSE(next_ran);
        EXPECT_TRUE(tm.machine->keyboard.empty());
        EXPECT_EQ(now(), pc::ticks_to_nanos(182));  // the handler's whole 10-second wait
    } else {
        EXPECT_EQ(status, -1);
        EXPECT_TRUE(next_ran);
        ASSERT_EQ(tm.machine->keyboard.size(), 1u);
        EXPECT_EQ(tm.machine->keyboard.buffer().front(), kEsc);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, EscTrapTest,
    ::testing::Values(EscCase{"plain", 0, false, true},
                      EscCase{"num_lock", pc::kbflag::kNumLock, false, false},
                      EscCase{"caps_lock", pc::kbflag::kCapsLock, false, false},
                      EscCase{"left_shift", pc::kbflag::kLeftShift, false, false},
                      EscCase{"right_shift", pc::kbflag::kRightShift, false, false},
                      EscCase{"ctrl", pc::kbflag::kCtrl, false, false},
                      EscCase{"alt", pc::kbflag::kAlt, false, false},
                      EscCase{"scroll_lock", pc::kbflag::kScrollLock, false, true},
                      EscCase{"insert", pc::kbflag::kInsert, false, true},
                      EscCase{"after_prefix", 0, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunControlTest, CancellationScreen) {
    set_colours(9);
    press(kEsc);
    std::string row10;
    // What the screen shows while the handler waits.
    tm.frontend->on_event = [&] { row10 = row(10); };
    tm.frontend->events.push_back({1s, pc::KeyPress{pc::Key{'q', 16}, 0, false, false}});
    const int status = run([&] { statement([] {}); });
    EXPECT_EQ(status, kExitCancelled);
    EXPECT_EQ(now(), 1s);  // the key ended the 10-second wait
    EXPECT_EQ(row10, std::string(19, ' ') + "Execution cancelled");
    EXPECT_EQ(tm.machine->display.cell(9, 19).attr, 0x09);  // in the current colours
    // After the wait the screen is cleared again and the key stays for the next reader.
    EXPECT_EQ(row(10), "");
    ASSERT_EQ(tm.machine->keyboard.size(), 1u);
}

TEST_F(RunControlTest, EscDuringATimedWaitEndsItAndCancelsAfterIt) {
    tm.frontend->events.push_back({3s, pc::KeyPress{kEsc, 0, false, false}});
    bool wait_done = false, next_ran = false;
    const int status = run([&] {
        statement([] { timed_wait(15); });
        wait_done = true;
        statement([&] { next_ran = true; });
    });
    EXPECT_EQ(status, kExitCancelled);
    EXPECT_TRUE(wait_done);
    EXPECT_FALSE(next_ran);
    EXPECT_EQ(now(), 3s + pc::ticks_to_nanos(182));
}

TEST_F(RunControlTest, EscTypedBetweenWaitsIsCaughtAtTheNextStatement) {
    // Typed while the program runs its own steps (no wait reads input then): the next
    // statement boundary takes it in and cancels.
    tm.frontend->events.push_back({0s, pc::KeyPress{kEsc, 0, false, false}});
    bool first_ran = false;
    const int status = run([&] { statement([&] { first_ran = true; }); });
    EXPECT_EQ(status, kExitCancelled);
    EXPECT_FALSE(first_ran);
    EXPECT_TRUE(tm.machine->keyboard.empty()) << "the Esc was caught, not buffered";
}

TEST_F(RunControlTest, EscDuringTheHandlersOwnWaitEndsTheProgramAfterIt) {
    press(kEsc);
    tm.frontend->events.push_back({2s, pc::KeyPress{kEsc, 0, false, false}});
    const int status = run([&] { statement([] {}); });
    EXPECT_EQ(status, kExitCancelled);
    EXPECT_EQ(now(), 2s);
    EXPECT_TRUE(tm.machine->keyboard.empty());  // the second Esc was swallowed too
}

TEST_F(RunControlTest, EscDuringTheErrorPauseCancelsAfterTheResumedStatement) {
    tm.frontend->events.push_back({500ms, pc::KeyPress{kEsc, 0, false, false}});
    bool resumed_ran = false, after_ran = false;
    const int status = run([&] {
        statement([] { raise_error(52); });
        statement([&] { resumed_ran = true; });
        statement([&] { after_ran = true; });
    });
    EXPECT_EQ(status, kExitCancelled);
    EXPECT_TRUE(resumed_ran);
    EXPECT_FALSE(after_ran);
    EXPECT_EQ(now(), 500ms + pc::ticks_to_nanos(182));
}

TEST_F(RunControlTest, HandledErrorsPrintTheirMessageAndPause) {
    struct Case {
        int number;
        const char* text;
    } cases[] = {{27, "Error, out of paper"},
                 {62, "Invalid filename"},
                 {52, "Bad filename"},
                 {76, "Path not found"}};
    int r = 1;
    for (const auto& c : cases) {
        const pc::Nanos before = now();
        bool completed = true, next_ran = false;
        run([&] {
            completed = statement([&] { raise_error(c.number); });
            statement([&] { next_ran = true; });
        });
        EXPECT_FALSE(completed);
        EXPECT_TRUE(next_ran);
        EXPECT_EQ(row(r++), c.text);
        EXPECT_EQ(now() - before, pc::ticks_to_nanos(36));
    }
}

TEST_F(RunControlTest, AKeyEndsThePauseAndStaysForTheNextReader) {
    tm.frontend->events.push_back({1s, pc::KeyPress{pc::Key{'y', 21}, 0, false, false}});
    run([&] { statement([] { raise_error(76); }); });
    EXPECT_EQ(now(), 1s);
    EXPECT_EQ(poll_key(), "y");
}

TEST_F(RunControlTest, KeysAlreadyWaitingDoNotEndATimedWait) {
    press(pc::Key{'a', 30});
    timed_wait(6);
    EXPECT_EQ(now(), pc::ticks_to_nanos(109));
    EXPECT_EQ(tm.machine->keyboard.size(), 1u);
}

TEST_F(RunControlTest, ModifierPressAloneEndsATimedWait) {
    tm.frontend->events.push_back(
        {1s, pc::KeyPress{pc::Key{0, 42}, pc::kbflag::kLeftShift, false, true}});
    timed_wait(6);
    EXPECT_EQ(now(), 1s);
    EXPECT_TRUE(tm.machine->keyboard.empty());
}

TEST_F(RunControlTest, MissingDescriptionActionRunsFor53AndResumes) {
    int calls = 0;
    set_missing_description_action([&] { ++calls; });
    bool next_ran = false;
    run([&] {
        statement([] { raise_error(53); });
        statement([&] { next_ran = true; });
    });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(next_ran);
}

// Captures what the program writes to standard output.
class StdoutCapture {
  public:
    StdoutCapture() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        char name[] = "/tmp/kelpot-stdout-XXXXXX";
        fd_ = ::mkstemp(name);
        path_ = name;
        ::dup2(fd_, STDOUT_FILENO);
    }
    ~StdoutCapture() {
        restore();
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::string text() {
        restore();
        std::ifstream in(path_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

  private:
    int saved_ = -1;
    int fd_ = -1;
    std::string path_;
};

TEST_F(RunControlTest, UnhandledErrorGivesTheFatalReportOnRedirectedOutput) {
    StdoutCapture out;
    const int status = run([&] {
        statement([] { raise_error(61); });
        statement([] {});
    });
    const std::string report = out.text();
    EXPECT_EQ(status, kExitFatal);
    EXPECT_EQ(row(1), "Error Code : 61");
    EXPECT_EQ(tm.machine->display.cell(0, 15).ch, ' ');  // the trailing blank
    EXPECT_EQ(now(), pc::ticks_to_nanos(36));            // the pause, and no key prompt
    const std::string head = "\r\nDisk full in line 0 of module KELPOT1  at address ";
    ASSERT_EQ(report.size(), head.size() + 11) << report;
    EXPECT_EQ(report.substr(0, head.size()), head);
    const std::string address = report.substr(head.size(), 9);  // XXXX:XXXX
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        if (i == 4) {
            EXPECT_EQ(c, ':') << report;
        } else {
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << report;
        }
    }
    EXPECT_EQ(report.substr(head.size() + 9), "\r\n");
}

TEST_F(RunControlTest, FatalReportOnTheConsoleWithKeyPrompt) {
    set_standard_streams(true, true);
    press(pc::Key{'a', 30});  // typed before the prompt: discarded
    tm.frontend->events.push_back({5s, pc::KeyPress{kEsc, 0, false, false}});  // swallowed
    tm.frontend->events.push_back({6s, pc::KeyPress{pc::Key{'b', 48}, 0, false, false}});
    const int status = run([&] { statement([] { raise_error(70); }); });
    EXPECT_EQ(status, kExitFatal);
    EXPECT_EQ(now(), 6s);
    EXPECT_TRUE(tm.machine->keyboard.empty());
    EXPECT_TRUE(screen_has("Permission denied in line 0 of module KELPOT1  at address "));
    EXPECT_TRUE(screen_has("Hit any key to return to system"));
}

TEST_F(RunControlTest, SecondErrorWhileHandlingIsFatalWithItsOwnNumber) {
    set_missing_description_action([] { raise_error(61); });
    StdoutCapture out;
    const int status = run([&] { statement([] { raise_error(53); }); });
    EXPECT_EQ(status, kExitFatal);
    EXPECT_NE(out.text().find("Disk full"), std::string::npos);
    EXPECT_FALSE(screen_has("Error Code"));
}

TEST(CommandLine, Normalised) {
    struct Case {
        const char* tail;
        const char* normalised;
    } cases[] = {{" /?", "/?"},        {"    /?", "/?"}, {" /? x", "/? X"},
                 {" /?\r junk", "/?"}, {"\t/?", "\t/?"}, {" -?", "-?"},
                 {" /h", "/H"},        {"", ""},         {" abc ", "ABC "}};
    for (const auto& c : cases) EXPECT_EQ(normalise_command_line(c.tail), c.normalised) << c.tail;
}

class StartUpTest : public ::testing::Test {
  protected:
    std::string row(int r) const { return testing::text_row(tm.machine->display, r); }
    TestMachine tm;
};

TEST_F(StartUpTest, HelpOnlyForExactlySlashQuestionMark) {
    struct Case {
        const char* tail;
        bool help;
    } cases[] = {{" /?", true},  {"      /?", true}, {" /? x", false}, {" -?", false},
                 {" /h", false}, {" ?", false},      {"\t/?", false},  {" /?/?", false}};
    for (const auto& c : cases) {
        tm.new_run();
        bool next_stage = false;
        try {
            run_program(c.tail, [&] { next_stage = true; });
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.status, 0);
        }
        EXPECT_EQ(next_stage, !c.help) << c.tail;
        EXPECT_EQ(row(2), "KELPOT 'THE FAST BLURBMILL' v1.1");
        EXPECT_EQ(row(3), std::string(68, '~'));
        if (c.help) {
            EXPECT_EQ(row(5), "USAGE:  KELPOT.[exe] [/?]-For this help screen.");
            EXPECT_EQ(row(6), "        Make sure PKUNZIP.EXE is in your PATH!");
            EXPECT_EQ(row(7), "");
            EXPECT_EQ(
                row(8),
                "KELPOT -Rips out FILE_ID.DIZ from ZIP files and renames to {ZIP FILE NAME}.DIZ!");
            EXPECT_EQ(
                row(10),
                "        and/or files with ZIP 'CRC' errors!  Excellent to use before backups!");
            EXPECT_EQ(console().row, 11);
            EXPECT_EQ(console().col, 1);
        } else {
            EXPECT_EQ(row(5), "");
        }
    }
}

// A run built while another lives stands in for it and keeps nothing of it; once it is
// gone the run before is the current one again, as it was.
TEST(RunState, ARunBuiltInsideAnotherStartsCleanAndGivesItBack) {
    testing::ScratchDir dir("kelpot-run");
    TestMachine tm;
    start_console();
    move_cursor(5, 7);
    current_base_name() = "OUTER";
    open_file("OUTER.TXT", 1, FileMode::Output);
    {
        kelpot::Run inner;  // (testing::Test has a Run of its own)
        inner.machine = tm.machine.get();
        EXPECT_EQ(&run(), &inner);
        EXPECT_EQ(console().row, 1);
        EXPECT_TRUE(current_base_name().empty());
        EXPECT_FALSE(control_state().error.armed);
        // Channel 1 is free in this run: the outer run's file is not its own.
        open_file("INNER.TXT", 1, FileMode::Output);
        close_all_files();
    }
    EXPECT_EQ(&run(), tm.run.get());
    EXPECT_EQ(console().row, 5);
    EXPECT_EQ(current_base_name(), "OUTER");
    try {
        open_file("OTHER.TXT", 1, FileMode::Output);
        ADD_FAILURE() << "channel 1 of the outer run was taken for free";
    } catch (const BasicError& e) {
        EXPECT_EQ(e.number, 55);
    }
    close_all_files();
}

}  // namespace
}  // namespace kelpot
