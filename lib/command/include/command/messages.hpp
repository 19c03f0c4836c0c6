// SPDX-License-Identifier: MIT
// Every text the interpreter prints, in one table, with the stream it goes to.
#pragma once

#include <string_view>

namespace command {

enum class Msg {
    bad_command,
    file_not_found,
    file_not_found_named,  // followed by the name
    invalid_filename,
    duplicate_or_not_found,
    all_files_deleted,
    are_you_sure,
    more_prompt,
    syntax_error,
    required_parameter,
    too_many_parameters,  // followed by the first extra word
    invalid_switch,       // followed by the switch
    access_denied,        // optionally followed by the name
    path_not_found,
    invalid_drive,
    file_creation_error,
    insufficient_disk,
    write_fault,
    insufficient_memory,
    usage,
    no_label,
    serial_number,  // followed by the serial
    directory_of,   // followed by the DOS path
    files_word,     // after the file count
    bytes_word,     // after the byte total
    bytes_free,     // after the free space
};

enum class Stream { out, err };

struct Message {
    Msg id;
    Stream stream;
    std::string_view text;
};

const Message& message(Msg id);

}  // namespace command
