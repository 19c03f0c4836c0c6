// SPDX-License-Identifier: MIT
// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dostest {

class TempFolder {
  public:
    TempFolder() {
        // A valid 8.3 name is its own short name, so the folder's DOS path does not change
        // while other tests make and remove folders beside it (an alias would).
        std::string tmpl = (std::filesystem::temp_directory_path() / "DTXXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void file(const std::string& rel, const std::string& content = "") const {
        std::ofstream(path_ / rel, std::ios::binary) << content;
    }
    void folder(const std::string& rel) const { std::filesystem::create_directories(path_ / rel); }

  private:
    std::filesystem::path path_;
};

}  // namespace dostest
