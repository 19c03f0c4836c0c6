// SPDX-License-Identifier: MIT
// pkunzip: extracts members of a ZIP archive into the current folder, with the command line
// of the classic DOS PKUNZIP for what kelpot needs:
//
//   pkunzip [options] zipfile [file specs...]
//     -e  extract (the default)       -o  overwrite existing files
//     -t  test (decode and check)     -v  list the members
//     -c  extract to standard output (the bytes as decoded; a damaged member is said and
//         fails the run, but what came before the damage has been written)
//     -h  this help
//     --help, --version  as GNU programs have them
//
// Options are case-insensitive and start with '-' or '/' (the two long ones: whole words, as
// they are spelt). The zipfile is found through the
// DOS 8.3 view of its folder, with or without ".ZIP". File specs are DOS wildcards matched
// against each member's file name (the part after the last '/' or '\'); none means all.
// Members are written without their folders, under their names in capitals. When several
// matching members share a file name, the one at the archive root is meant, else the first
// in the central directory: it is extracted first, and each other member of that name then
// meets an existing file like any other, skipped without -o. With -o they are written in
// turn and the one meant last, so that it stands there in the end either way.
//
// Nothing is written but complete, checked members: each is decoded into a hidden temporary
// file in the current folder and renamed into place only when its size and CRC-32 match.
// An existing file is replaced only with -o (by rename, so a symbolic link of that name is
// replaced itself, never written through). No password is ever asked and nothing is ever
// read from the keyboard. Messages go to standard error, one line each, ending in CR LF.
//
// Exit status (the highest that applies):
//    0  every requested member was extracted (or tested, or listed)
//    1  a member was skipped because the file exists (use -o)
//    2  a member is damaged: CRC error, bad or truncated data, unusable name
//    3  the archive is damaged or not a ZIP file
//    4  a member is encrypted or uses a compression method not supported
//    9  the zipfile was not found or could not be read
//   10  bad command line
//   11  a file spec matched no member
//   50  a file could not be written (disk full, no permission, a folder in the way), or
//       standard output or error could not be written (said last on standard error)
#include <string>
#include <vector>

#include "pkunzip/tool.hpp"

int main(int argc, char** argv) {
    return pkunzip::run_tool(std::vector<std::string>(argv, argv + argc));
}
