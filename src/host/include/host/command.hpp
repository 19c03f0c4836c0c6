// SPDX-License-Identifier: MIT
// Running a command line through the command interpreter, on the pseudo-terminal that
// kelpot keeps for the whole run (host/command_state.hpp: what the run keeps for it).
#pragma once

#include <string>
#include <string_view>

#include "dos/names.hpp"

namespace kelpot {

// How the last program a command line started ended: its exit status (-1: none has run since
// the record was cleared, or it did not exit normally) and the start of what it printed on
// the console (the extractor's one-line reason).
struct ProgramResult {
    int exit_status = -1;
    std::string output;
};

// Runs `line` as "INTERPRETER /C line" and waits for it. The child's output lands on the
// display at the cursor (BIOS teletype rules), and a last line it leaves without a line end
// is ended as CR LF would end it; the program goes on after the output, never on row 25.
// Keys typed meanwhile go to the child, and those it never read come back into the
// keyboard buffer. Raises Error::illegal_function_call for a line over 124 characters or an
// interpreter that cannot be started, Error::out_of_memory when memory is short. The child's
// environment is kelpot's, with children_path() as PATH.
void run_command(std::string_view line);

// As run_command, but nothing the command prints is shown: for a command whose failure
// is no news (looking for a file that most archives do not hold).
void run_command_unseen(std::string_view line);

// How the last program started by a command line ended, and what it printed first: read by
// whoever needs the reason an extraction failed. Cleared with clear_program_result().
const ProgramResult& last_program_result();
void clear_program_result();

// The children's PATH: the user's, with kelpot's own bin folder appended (unless already in
// it), so the bundled extractor is found when the user's PATH has none and the user's own
// programs keep priority; with --all-formats the folder of the other formats' bundled
// extractors after it.
std::string children_path();
// That folder: libexec/kelpot/bin beside the interpreter (its programs are named as
// Debian's own arj, lha, unrar and 7z, so they are kept off the bin folder).
std::string extractors_directory();

// Whether PKUNZIP is on the children's PATH, where the bundled interpreter (and one COMSPEC
// names) looks for it.
bool extractor_found();
// The PKUNZIP the bundled interpreter would start, by its full path; empty when none.
std::string extractor_path();

// The interpreter: the first environment entry that begins exactly "COMSPEC=", else the
// bundled one, found from kelpot's own folder by the path from the bin folder to the libexec
// folder (../libexec/kelpot/command by default).
std::string interpreter_path();

// How the run's look-ups in kelpot's folder search: from the folder index a stage keeps, when
// one is in use (see UseFolderIndex), else their usual way.
dos::Search folder_search();

// Makes the run's look-ups in kelpot's folder (kelpot's own, and those of the built-ins and
// the bundled extractor run inside kelpot) answer from `index` while the guard lives; the
// index used before it is used again when it goes. An index that is not usable answers
// nothing.
class UseFolderIndex {
  public:
    explicit UseFolderIndex(dos::FolderIndex& index);
    ~UseFolderIndex();
    UseFolderIndex(const UseFolderIndex&) = delete;
    UseFolderIndex& operator=(const UseFolderIndex&) = delete;

  private:
    dos::FolderIndex* previous_;
};

}  // namespace kelpot
