// SPDX-License-Identifier: MIT
// Raising an error: every console and host operation that fails throws its error number;
// the statement runner catches it and hands it to the error trap.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace kelpot {

// The BASIC error numbers the program raises or reports, by name; the values are the
// numbers themselves, as the error trap, the fatal report and the tests see them.
enum class Error : int {
    illegal_function_call = 5,
    out_of_memory = 7,
    out_of_string_space = 14,
    out_of_paper = 27,
    bad_file_name_or_number = 52,
    file_not_found = 53,
    bad_file_mode = 54,
    file_already_open = 55,
    device_io = 57,
    disk_full = 61,
    input_past_end = 62,
    bad_file_name = 64,
    too_many_files = 67,
    device_unavailable = 68,
    permission_denied = 70,
    disk_not_ready = 71,
    disk_media = 72,
    path_file_access = 75,
    path_not_found = 76,
};

// What the error trap does with an error.
enum class Handling {
    fatal,                // shows "Error Code : N", pauses, and ends the run with the report
    resume,               // shows its resume message, pauses, and goes on
    missing_description,  // runs the missing-description action and goes on
};

struct ErrorInfo {
    Error error;
    std::string_view text;  // the standard text, as the fatal report names it
    Handling handling;
    std::string_view resume_message = {};  // what a resumed error shows
};

// Every error number with its text and how the trap handles it.
inline constexpr ErrorInfo kErrors[] = {
    {Error::illegal_function_call, "Illegal function call", Handling::fatal},
    {Error::out_of_memory, "Out of memory", Handling::fatal},
    {Error::out_of_string_space, "Out of string space", Handling::fatal},
    {Error::out_of_paper, "Out of paper", Handling::resume, "Error, out of paper"},
    {Error::bad_file_name_or_number, "Bad file name or number", Handling::resume, "Bad filename"},
    {Error::file_not_found, "File not found", Handling::missing_description},
    {Error::bad_file_mode, "Bad file mode", Handling::fatal},
    {Error::file_already_open, "File already open", Handling::fatal},
    {Error::device_io, "Device I/O error", Handling::fatal},
    {Error::disk_full, "Disk full", Handling::fatal},
    {Error::input_past_end, "Input past end of file", Handling::resume, "Invalid filename"},
    {Error::bad_file_name, "Bad file name", Handling::fatal},
    {Error::too_many_files, "Too many files", Handling::fatal},
    {Error::device_unavailable, "Device unavailable", Handling::fatal},
    {Error::permission_denied, "Permission denied", Handling::fatal},
    {Error::disk_not_ready, "Disk not ready", Handling::fatal},
    {Error::disk_media, "Disk-media error", Handling::fatal},
    {Error::path_file_access, "Path/File access error", Handling::fatal},
    {Error::path_not_found, "Path not found", Handling::resume, "Path not found"},
};

// The entry of an error number; nullptr for a number without one.
constexpr const ErrorInfo* error_info(int number) {
    for (const ErrorInfo& e : kErrors)
        if (static_cast<int>(e.error) == number) return &e;
    return nullptr;
}

struct BasicError {
    int number;
    std::source_location where;
    // The errno of the system call that failed, 0 when no call caused the error. Kept for
    // tests and logs; no screen shows it.
    int sys_err = 0;
    // What the failed call was about (a file's DOS name, the interpreter's path), empty when
    // unknown: the fatal report's line on standard error names it.
    std::string subject = {};
};

[[noreturn]] inline void raise_error(Error error,
                                     std::source_location where = std::source_location::current()) {
    throw BasicError{static_cast<int>(error), where};
}

// An error a failed system call caused, with that call's errno.
[[noreturn]] inline void raise_error(Error error, int sys_err,
                                     std::source_location where = std::source_location::current()) {
    throw BasicError{static_cast<int>(error), where, sys_err};
}

// By number, for an error number computed elsewhere (or a test's own).
[[noreturn]] inline void raise_error(int number,
                                     std::source_location where = std::source_location::current()) {
    throw BasicError{number, where};
}

}  // namespace kelpot
