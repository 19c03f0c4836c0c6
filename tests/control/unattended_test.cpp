// SPDX-License-Identifier: MIT
// Runs without a person at the keyboard: keys from a script handed over only when asked
// for, the end of input where a key is needed, and the exit status of each way a run ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "control/runner.hpp"
#include "control/startup.hpp"
#include "error/error.hpp"
#include "screen/console.hpp"
#include "support/demand_frontend.hpp"
#include "support/stage_fixture.hpp"

namespace kelpot {
namespace {

using namespace std::chrono_literals;

class Unattended : public ::testing::Test {
  protected:
    Unattended() {
        set_standard_streams(false, false);
        start_up_traps();
    }
    static int run(const std::function<void()>& script) { return testing::status_of(script); }
    pc::Nanos now() const { return dm.clock->now(); }

    testing::DemandMachine dm;
};

TEST_F(Unattended, AKeyIsTakenOnlyWhenAskedForOneAtATime) {
    dm.frontend->add('y');
    dm.frontend->add('n');
    statement([] {});
    EXPECT_EQ(dm.frontend->taken, 0) << "a statement boundary asks for no key";
    EXPECT_EQ(poll_key(), "y");
    EXPECT_EQ(dm.frontend->keys.size(), 1u);
    EXPECT_EQ(poll_key(), "n");
}

TEST_F(Unattended, AScriptsKeyEndsATimedWaitAtOnceAndStaysForTheNextReader) {
    dm.frontend->add('y');
    timed_wait(15);
    EXPECT_EQ(now(), 0s);
    EXPECT_EQ(poll_key(), "y");
}

TEST_F(Unattended, AtTheEndOfInputTimedWaitsEndAtOnce) {
    timed_wait(15);
    timed_wait(6);
    EXPECT_EQ(now(), 0s);
}

TEST_F(Unattended, TheEndOfInputWhereTheProgramNeedsAKeyCancels) {
    bool after_ran = false;
    const int status = run([&] {
        std::string answer;
        // The confirmation's loop: poll, and wait a little while nothing comes.
        for (int i = 0; i < 100 && answer.empty(); ++i) {
            statement([&] { answer = poll_key(); });
            if (answer.empty()) machine().wait(now() + 20ms, [] { return cancel_requested(); });
        }
        statement([&] { after_ran = true; });
    });
    EXPECT_EQ(status, kExitCancelled);
    EXPECT_FALSE(after_ran);
    ASSERT_EQ(end_notices().size(), 1u);
    EXPECT_NE(end_notices()[0].find("standard input ended"), std::string::npos);
}

TEST_F(Unattended, EscFromAScriptCancels) {
    dm.frontend->keys.push_back(
        pc::KeyPress{pc::Key{27, pc::code_of(pc::ScanCode::Esc)}, 0, false, false});
    const int status = run([&] {
        statement([] { timed_wait(15); });
        statement([] {});
    });
    EXPECT_EQ(status, kExitCancelled);
    EXPECT_TRUE(end_notices().empty()) << "cancelled by Esc, not by the end of input";
}

TEST_F(Unattended, FatalReportsPromptAnsweredOrCancelledByTheEndOfInput) {
    set_standard_streams(true, true);
    dm.frontend->add('p');  // ends the error's pause (and is thrown away before the prompt)
    dm.frontend->add('k');  // answers the prompt
    EXPECT_EQ(run([] { statement([] { raise_error(70); }); }), kExitFatal);
    EXPECT_EQ(end_notices(), std::vector<std::string>{"kelpot: fatal error: Permission denied"});

    dm.new_run();
    set_standard_streams(true, true);
    start_up_traps();
    EXPECT_EQ(run([] { statement([] { raise_error(70); }); }), kExitCancelled);
    ASSERT_EQ(end_notices().size(), 2u);
}

TEST_F(Unattended, AFatalErrorIsSaidInTheSystemsWordsAsFarAsTheyAreKnown) {
    struct Case {
        BasicError error;
        const char* said;
    };
    const Case cases[] = {
        {{75, {}, EISDIR, "TARNEL.SEQ"},
         "kelpot: TARNEL.SEQ: Is a directory (Path/File access error)"},
        {{61, {}, 0, "KELPOT.ERR"}, "kelpot: KELPOT.ERR: Disk full"},
        {{57, {}, EIO, ""}, "kelpot: Input/output error (Device I/O error)"},
        {{5, {}, 0, ""}, "kelpot: fatal error: Illegal function call"},
    };
    for (const Case& c : cases) {
        dm.new_run();
        set_standard_streams(false, false);
        EXPECT_EQ(run([&] { statement([&] { throw c.error; }); }), kExitFatal);
        EXPECT_EQ(end_notices(), std::vector<std::string>{c.said});
    }
}

TEST_F(Unattended, AnInterruptWaitsForTheHeldStretchThenEndsWithoutTheMessagesWait) {
    dm.frontend->ended = false;  // more keys may come: a timed wait would run its length
    std::vector<int> done;
    const int status = run([&] {
        {
            const HoldInterrupt hold;
            statement([&] { done.push_back(1); });
            request_interrupt();
            statement([&] { done.push_back(2); });  // the stretch goes on to its end
            statement([&] { done.push_back(3); });
        }
        statement([&] { done.push_back(4); });  // never run: cancelled at its boundary
    });
    EXPECT_EQ(status, kExitInterrupted);
    EXPECT_EQ(done, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(now(), 0s) << "no 10-second wait after \"Execution cancelled\"";
}

TEST_F(Unattended, ExitStatusOfEachWayARunEnds) {
    EXPECT_EQ(run([] { program_end(); }), kExitAllFound);

    dm.new_run();
    set_standard_streams(false, false);
    start_up_traps();
    set_missing_description_action([] {});
    EXPECT_EQ(run([] {
                  statement([] { raise_error(53); });
                  program_end();
              }),
              kExitSomeMissing);

    dm.new_run();
    set_standard_streams(false, false);
    start_up_traps();
    EXPECT_EQ(run([] { statement([] { raise_error(61); }); }), kExitFatal);

    // A missing-description action that fails is fatal, and its archive counts for nothing.
    dm.new_run();
    set_standard_streams(false, false);
    start_up_traps();
    set_missing_description_action([] { raise_error(61); });
    EXPECT_EQ(run([] { statement([] { raise_error(53); }); }), kExitFatal);
    EXPECT_EQ(missing_descriptions(), 0);
}

}  // namespace
}  // namespace kelpot
