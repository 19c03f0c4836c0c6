// SPDX-License-Identifier: MIT
// What the stage tests share: a scratch folder as the current directory, whole-file reads
// and writes, and the run-control state of a program in the middle of its run.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "control/runner.hpp"
#include "host/channels.hpp"
#include "screen/console.hpp"

namespace kelpot::testing {

// Runs a script to its program end and returns the exit status (-1: it did not end).
inline int status_of(const std::function<void()>& script) {
    try {
        script();
    } catch (const ProgramEnd& end) {
        return end.status;
    }
    return -1;
}

inline void write_file(const std::filesystem::path& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A new folder under the temporary directory, made the current directory; on destruction
// the old current directory comes back and the folder goes.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& prefix)
        : old_(std::filesystem::current_path()),
          dir_(std::filesystem::temp_directory_path() /
               (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    ~ScratchDir() {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }

  private:
    std::filesystem::path old_, dir_;
    static inline int counter_ = 0;
};

// Run control of the current run (a TestMachine's) as the program has it once started:
// console on, standard streams taken as the console, the error trap armed. The files it
// left open are closed on destruction; the rest goes with the run.
class StageState {
  public:
    StageState() {
        set_standard_streams(false, false);
        arm_error_trap();
        start_console();
    }
    ~StageState() { close_all_files(); }
    StageState(const StageState&) = delete;
    StageState& operator=(const StageState&) = delete;
};

}  // namespace kelpot::testing
