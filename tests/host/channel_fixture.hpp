// SPDX-License-Identifier: MIT
// A temporary folder made the current one for a test, in a fresh run whose channels are
// emptied after.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "error/error.hpp"
#include "host/channels.hpp"
#include "host/file_sys.hpp"
#include "run/run.hpp"

namespace hosttest {

namespace fs = std::filesystem;

class ChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        old_cwd_ = fs::current_path();
        // A valid 8.3 name, so the folder is its own short name and its absolute DOS name
        // cannot change when other folders come and go beside it.
        std::string tmpl = (fs::temp_directory_path() / "KHXXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::current_path(dir_);
    }
    void TearDown() override {
        kelpot::file_sys() = kelpot::real_file_sys();
        kelpot::abandon_all_files();
        fs::current_path(old_cwd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    const fs::path& dir() const { return dir_; }

    void put_file(const std::string& host_name, const std::string& bytes) const {
        std::ofstream(dir_ / host_name, std::ios::binary) << bytes;
    }
    std::string file_bytes(const std::string& host_name) const {
        std::ifstream in(dir_ / host_name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    kelpot::Run run_;  // a fresh run: its channels and file-system table
    fs::path old_cwd_;
    fs::path dir_;
};

// The error number a call raises, 0 when it raises none.
template <typename F>
int raised(F&& f) {
    try {
        f();
    } catch (const kelpot::BasicError& e) {
        return e.number;
    }
    return 0;
}

}  // namespace hosttest
