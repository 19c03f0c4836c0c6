// SPDX-License-Identifier: MIT
// What running commands keeps for a run, in the current run: the pseudo-terminal and the
// in-memory console file, what is worked out once a run instead of once a command, and the
// record of the last program. A stage sets the program_* settings around one command and
// reads how its program ended; the rest is the command layer's own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/child.hpp"
#include "host/command.hpp"
#include "posix/fd.hpp"

namespace kelpot {

// What running commands works out once a run instead of once a command: kelpot's folder, the
// children's PATH and environment and where the programs named on lines are (both made again
// when PATH changes), and which programs found are the bundled extractor.
struct CommandCache {
    std::string cwd;  // empty until the first command
    bool path_known = false;
    std::optional<std::string> path_env;  // PATH when the rest below was worked out
    std::string children_path;
    std::unordered_map<std::string, std::optional<std::string>> programs;  // by name as written
    bool env_made = false;
    bool env_keys_stream = false;
    std::vector<std::string> env_entries;
    std::vector<char*> envp;                                  // env_entries' strings, then a null
    std::unordered_map<std::string, bool> bundled_extractor;  // by a found program's path
    std::string bundled_extractor_path;                       // empty: the pkunzip beside kelpot
};

struct CommandState {
    // The pseudo-terminal children run on, opened at the first command and kept for the run,
    // and the in-memory file that collects what a built-in run inside kelpot writes.
    std::unique_ptr<Pty> pty;
    posix::UniqueFd console_file;
    // The bundled interpreter's path (empty until first asked) and whether it can be started.
    std::string bundled_interpreter;
    std::optional<bool> bundled_interpreter_present;
    CommandCache cache;
    // Set while a command's output has text on the cursor's row that no line feed or wrap
    // has ended yet: its last line is still open.
    bool output_line_open = false;
    // For the program the next commands start (set by a stage around one command): the
    // largest file it may write (0: no limit), and whether a cancellation stops it (a program
    // that reads no keys: the Esc trap keeps the keyboard while it runs).
    std::uint64_t program_file_limit = 0;
    bool program_cancellable = false;
    // How the last program started on the console ended (its wait status), and whether it
    // was stopped because the run was being cancelled. Unset before the first program.
    std::optional<int> program_status;
    bool program_stopped = false;
    ProgramResult last_program;
    bool capturing_program_output = false;
    // What the running command prints is not shown (run_command_unseen).
    bool output_unseen = false;
    // Whether the run is being cancelled, as run control tells it (which sets this when it
    // starts): a cancellable program is then stopped. Null: nothing cancels.
    bool (*cancel_asked)() = nullptr;
    // The index of kelpot's folder that a stage keeps (set by UseFolderIndex), which the run's
    // look-ups there answer from: kelpot's own, and those of the built-ins and the bundled
    // extractor run inside kelpot. Null: none (a child, the interpreter started as a program,
    // has none either).
    dos::FolderIndex* folder_index = nullptr;
};

// The current run's; made with its defaults on first use.
CommandState& command_state();

}  // namespace kelpot
