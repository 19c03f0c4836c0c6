// SPDX-License-Identifier: MIT
// Numbered sequential text files ("channels" 1 to 255), as QuickBASIC's OPEN/LINE INPUT/
// PRINT/CLOSE saw them: each failure raises its BASIC error number (kelpot::BasicError).
//
// Names are DOS names ("TARNEL2.SEQ", "C:\TMP\X.TXT", "..\A.TXT"), resolved against the
// current folder through the 8.3 view of the host folders: case does not matter and aliases
// (LONGNA~1.TXT) work. A file that does not exist yet is created under its DOS name in
// capitals. Text is code page 437 bytes, never translated. Each channel has one 512-byte
// buffer, so a line costs no system call of its own; output reaches the disk when the buffer
// fills and at the close, so a file written on a channel is complete only once it is closed.
//
// Output and append opens never follow a symbolic link: a link where the file should be
// raises Error::path_file_access, so a link planted in a shared folder under the name of a
// work file cannot make the program overwrite the file it points to. Input opens follow links.
//
// Error numbers raised:
//   7  out of memory               57 device I/O error          67 too many files
//   52 bad channel, empty name,    61 disk full (also a short   68 drive other than C:
//      channel not open               write)                    70 write-protected disk,
//   53 input file not found        62 read past the end, read      sharing violation
//   54 wrong mode for the call        on an output channel      75 access denied, a link
//   55 channel in use, or the      64 wildcard or invalid name  76 a folder on the way is
//      same file open for writing                                  missing
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kelpot {

enum class FileMode { Input, Output, Append };

// Opens `name` on `channel`. Output starts the file afresh: its old contents are cut away
// when the buffer is first written out (at the latest at the close), so an output open
// closed with nothing written leaves the file empty. Append continues the file: when an
// end-of-file mark (1Ah) stands among its last 128 bytes, writing starts at the first such
// mark and the file is cut there, so new lines replace the mark and whatever hid behind it.
// A missing file is created for output and append. A failed open leaves the channel free.
void open_file(std::string_view name, int channel, FileMode mode);

// True when an input channel has no line left: the physical end, or an end-of-file mark
// (1Ah) as the next byte. Reads at most one byte ahead.
bool at_end(int channel);

// The next line of an input channel, without its end. A line ends at CR (a CR LF pair is
// taken whole), at an end-of-file mark or at the physical end. A LF not after a CR stays in
// the line, and so does a CR right after such a LF; NUL bytes are dropped. A line holds at
// most 32,767 bytes: the rest of a longer line is not lost but returned by the following
// calls, 32,767 bytes at a time. Raises Error::input_past_end when nothing is left.
std::string read_line(int channel);

// Writes text and CR LF to an output or append channel's buffer.
void write_line(int channel, std::string_view text);

// Closes the listed channels, writing out their buffers; channels not open are skipped.
// Every listed channel is tried even when one fails; the first failure is raised after, and
// a channel whose buffer could not be written stays open with the unwritten bytes, so a
// later close can try again without losing or repeating anything.
void close_files(std::initializer_list<int> channels);

// Closes every open channel, as close_files does.
void close_all_files();

// Drops every channel without writing its buffer out (handles closed, buffered output
// lost). For a process that starts afresh, such as a test after an injected fault.
void abandon_all_files();

}  // namespace kelpot
