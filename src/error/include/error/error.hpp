// Raising an error: every console and host operation that fails throws its error number;
// the statement runner catches it and hands it to the error trap.
#pragma once

#include <source_location>

namespace kelpot {

struct BasicError {
    int number;
    std::source_location where;
};

[[noreturn]] inline void raise_error(int number,
                                     std::source_location where = std::source_location::current()) {
    throw BasicError{number, where};
}

}  // namespace kelpot
