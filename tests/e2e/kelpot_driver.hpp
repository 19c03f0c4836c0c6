// SPDX-License-Identifier: MIT
// Moving a kelpot run along its stages the way a person at the keyboard would: answer the
// question, page through the log, end the timed waits with a key as soon as their text shows.
//
// A timed wait is not ended by a key that was typed before it began (such a key waits in the
// type-ahead buffer), and the texts that announce the last two waits are printed just before
// a command runs: a key sent while that command still runs does not end the wait. So a key is
// sent again after every short quiet spell until the next stage shows.
#pragma once

#include <filesystem>
#include <string_view>

#include "harness.hpp"

namespace e2e {

inline constexpr std::string_view kQuestion = "Verify this list is Correct? <Y/N> ";
inline constexpr std::string_view kReportPrompt = "Press (almost) any key....;)";
inline constexpr std::string_view kMorePrompt = "-- More --";
inline constexpr std::string_view kClosingPrompt = "Hit any key to continue...";
inline constexpr std::string_view kCancelled = "Execution cancelled";

// How long the screen must stay unchanged before a key is sent (again).
inline constexpr Clock::duration kQuietSpell = milliseconds(300);

// The question of the confirmation dialog at row 3, column 5.
bool wait_for_question(Terminal& t, Clock::duration timeout = seconds(30));

// Pumps until nothing new has arrived for `quiet`, or `done` holds, or the deadline passes.
// True when `done` holds.
bool wait_quiet(Terminal& t, Clock::duration quiet, Clock::time_point deadline,
                const std::function<bool()>& done);

// From the extraction stage on: waits for the report's prompt (or MORE's, when the log's
// first page came in the same frame), pages through MORE and ends the report's 15-second
// wait; true once the closing stage shows.
bool finish_report(Terminal& t, Clock::duration timeout, Clock::duration quiet = kQuietSpell);

// The closing stage's prompt is shown and its "del *.seq" has run in `dir`.
bool closing_wait_started(const Terminal& t, const std::filesystem::path& dir);

// Ends the closing stage's 6-second wait with a key and waits for the program's end.
std::optional<ExitStatus> finish_closing(Terminal& t, const std::filesystem::path& dir,
                                         Clock::duration timeout = seconds(30),
                                         Clock::duration quiet = kQuietSpell);

// Sends a key after every quiet spell until the program ends (for waits and prompts that
// drop keys typed too early).
std::optional<ExitStatus> press_keys_until_end(Terminal& t, Clock::duration timeout = seconds(30),
                                               Clock::duration quiet = kQuietSpell);

// A whole job: answers the question with `answer`, then finishes the report (unless the
// answer was N) and the closing stage. nullopt when a stage did not show in time.
std::optional<ExitStatus> run_job(Terminal& t, const std::filesystem::path& dir,
                                  std::string_view answer, Clock::duration timeout,
                                  Clock::duration quiet = kQuietSpell);

// True when a file with extension .SEQ (any case) is in `dir`.
bool has_seq_file(const std::filesystem::path& dir);

}  // namespace e2e
