// SPDX-License-Identifier: MIT
#include "command/messages.hpp"

#include <array>

namespace command {
namespace {

// Listing text goes to standard output; complaints and questions to the console (standard
// error), so that a redirected listing holds only the listing.
constexpr std::array<Message, 26> kMessages = {{
    {Msg::bad_command, Stream::err, "Bad command or file name"},
    {Msg::file_not_found, Stream::err, "File not found"},
    {Msg::file_not_found_named, Stream::err, "File not found - "},
    {Msg::invalid_filename, Stream::err, "Invalid filename or file not found"},
    {Msg::duplicate_or_not_found, Stream::err, "Duplicate file name or file not found"},
    {Msg::all_files_deleted, Stream::err, "All files in directory will be deleted!"},
    {Msg::are_you_sure, Stream::err, "Are you sure (Y/N)?"},
    {Msg::more_prompt, Stream::err, "-- More --"},
    {Msg::syntax_error, Stream::err, "Syntax error"},
    {Msg::required_parameter, Stream::err, "Required parameter missing"},
    {Msg::too_many_parameters, Stream::err, "Too many parameters - "},
    {Msg::invalid_switch, Stream::err, "Invalid switch - "},
    {Msg::access_denied, Stream::err, "Access denied"},
    {Msg::path_not_found, Stream::err, "Path not found"},
    {Msg::invalid_drive, Stream::err, "Invalid drive specification"},
    {Msg::file_creation_error, Stream::err, "File creation error"},
    {Msg::insufficient_disk, Stream::err, "Insufficient disk space"},
    {Msg::write_fault, Stream::err, "Write fault error writing device"},
    {Msg::insufficient_memory, Stream::err, "Insufficient memory"},
    {Msg::usage, Stream::err,
     "Usage: command /C LINE\r\n"
     "Runs one DOS command line: DIR, DEL, ERASE, REN, RENAME, TYPE, MORE,\r\n"
     "or a program found on PATH, with <, >, >> and | as in DOS."},
    {Msg::no_label, Stream::out, " Volume in drive C has no label"},
    {Msg::serial_number, Stream::out, " Volume Serial Number is "},
    {Msg::directory_of, Stream::out, " Directory of "},
    {Msg::files_word, Stream::out, " file(s)"},
    {Msg::bytes_word, Stream::out, " bytes"},
    {Msg::bytes_free, Stream::out, " bytes free"},
}};

}  // namespace

// Holds the interpreter's texts in one constant table and finds one by its id, together with the
// stream it belongs on. The texts carry no final line end, and some stop in the middle, as in "Too
// many parameters - ", so the caller adds the tail and the CR LF. Entries are returned by
// reference into static storage, so a caller may keep the reference or the text as long as it
// likes.
const Message& message(Msg id) {
    // Matches on the id field and not on the position, so the order of the table need not follow
    // the order of Msg.
    for (const Message& m : kMessages)
        if (m.id == id) return m;
    // Reached only for an id without an entry; the caller then gets the first one, "Bad command or
    // file name".
    return kMessages[0];
}

}  // namespace command
