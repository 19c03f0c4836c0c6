// SPDX-License-Identifier: MIT
// Archives made here by real archivers (Info-ZIP zip, 7-Zip, Python's zipfile): pkunzip's
// bytes agree with what Info-ZIP unzip or 7-Zip extract from the same archive, and what it
// cannot extract (encrypted, PPMd) it refuses with the reason, leaving no file.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "pkunzip_support.hpp"

namespace {

using namespace pktest;

struct Made {
    const char* what;
    std::vector<std::string> tools;  // needed on PATH
    std::string make;                // shell command run in src/, writing ../a.zip
    std::string oracle;              // shell command run in an empty folder, "" for none
    std::set<std::string> refused;   // members (as pkunzip names them) that must be refused
    std::string message;             // the reason given for them
    int status;
};

void PrintTo(const Made& c, std::ostream* os) { *os << c.what; }

const std::string kFiles = "FILE_ID.DIZ TEXT.TXT RANDOM.BIN EMPTY.TXT sub";
const std::set<std::string> kAll = {"FILE_ID.DIZ", "TEXT.TXT", "RANDOM.BIN", "EMPTY.TXT",
                                    "DEEP.TXT"};
const std::string kUnzip = "unzip -q -o -j ../a.zip";
const std::string k7z = "7zz e -y ../a.zip > /dev/null";

std::string seven(const std::string& method) {
    return "7zz a -tzip -mm=" + method + " ../a.zip " + kFiles + " > /dev/null";
}

std::string python_zip(const std::string& method) {
    return "python3 -c 'import os, zipfile\n"
           "with zipfile.ZipFile(\"../a.zip\", \"w\", zipfile." +
           method +
           ") as z:\n"
           "    for d, _, fs in os.walk(\".\"):\n"
           "        for f in fs: z.write(os.path.join(d, f)[2:])'";
}

const Made kMade[] = {
    {"zip_deflated", {"zip", "unzip"}, "zip -q -r ../a.zip " + kFiles, kUnzip, {}, "", 0},
    {"zip_stored", {"zip", "unzip"}, "zip -q -0 -r ../a.zip " + kFiles, kUnzip, {}, "", 0},
    {"zip_zip64", {"zip", "unzip"}, "zip -q -fz -r ../a.zip " + kFiles, kUnzip, {}, "", 0},
    // Written to a pipe: no seeking back, so sizes and CRC follow the data.
    {"zip_to_a_pipe",
     {"zip", "unzip"},
     "zip -q -r - " + kFiles + " | cat > ../a.zip",
     kUnzip,
     {},
     "",
     0},
    // Read from a pipe: one member named "-", streamed.
    {"zip_from_a_pipe",
     {"zip", "unzip"},
     "cat TEXT.TXT RANDOM.BIN | zip -q ../a.zip -",
     kUnzip,
     {},
     "",
     0},
    {"zip_encrypted",
     {"zip"},
     "zip -q -P secret -r ../a.zip " + kFiles,
     "",
     kAll,
     ": encrypted",
     4},
    {"7z_copy", {"7zz"}, seven("Copy"), k7z, {}, "", 0},
    {"7z_deflate", {"7zz"}, seven("Deflate"), k7z, {}, "", 0},
    {"7z_deflate64", {"7zz"}, seven("Deflate64"), k7z, {}, "", 0},
    {"7z_bzip2", {"7zz"}, seven("BZip2"), k7z, {}, "", 0},
    {"7z_lzma", {"7zz"}, seven("LZMA"), k7z, {}, "", 0},
    {"7z_xz", {"7zz"}, seven("XZ"), k7z, {}, "", 0},
    {"7z_ppmd",
     {"7zz"},
     seven("PPMd"),
     k7z,
     {"TEXT.TXT", "DEEP.TXT"},
     ": compression method 98 not supported",
     4},
    {"7z_aes",
     {"7zz"},
     "7zz a -tzip -mem=AES256 -psecret ../a.zip " + kFiles + " > /dev/null",
     "",
     {"FILE_ID.DIZ", "TEXT.TXT", "RANDOM.BIN", "DEEP.TXT"},
     ": encrypted",
     4},
    {"python_stored", {"python3", "7zz"}, python_zip("ZIP_STORED"), k7z, {}, "", 0},
    {"python_deflated", {"python3", "7zz"}, python_zip("ZIP_DEFLATED"), k7z, {}, "", 0},
    {"python_bzip2", {"python3", "7zz"}, python_zip("ZIP_BZIP2"), k7z, {}, "", 0},
    {"python_lzma", {"python3", "7zz"}, python_zip("ZIP_LZMA"), k7z, {}, "", 0},
};

class RealTools : public ::testing::TestWithParam<Made> {};

// Regular files of a folder by name, upper-cased as pkunzip writes them.
std::map<std::string, std::string> files_upper(const fs::path& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string n = e.path().filename().string();
        for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        m[n] = read_file(e.path());
    }
    return m;
}

TEST_P(RealTools, SameBytesAsTheOracle) {
    const Made& c = GetParam();
    for (const std::string& t : c.tools)
        if (!have_tool(t)) GTEST_SKIP() << t << " not installed";
    TempDir root;
    for (const char* d : {"src", "src/sub", "pk", "oracle"}) fs::create_directory(root / d);
    write_file(root / "src" / "FILE_ID.DIZ", "  MADE BY A REAL TOOL\r\n  two lines\r\n");
    write_file(root / "src" / "TEXT.TXT", sample_text(300000));
    write_file(root / "src" / "RANDOM.BIN", random_bytes(100000));
    write_file(root / "src" / "EMPTY.TXT", "");
    write_file(root / "src" / "sub" / "DEEP.TXT", sample_text(5000, 9));
    Result made = run_in(root / "src", {"sh", "-c", c.make});
    ASSERT_EQ(made.status, 0) << c.make << "\n" << made.err;

    Result r = pkunzip(root / "pk", {"-e", (root / "a.zip").string()});
    EXPECT_EQ(r.status, c.status) << r.err;
    std::map<std::string, std::string> got = files_upper(root / "pk");
    EXPECT_EQ(got.size(), names_in(root / "pk").size()) << "something besides files was left";
    for (const std::string& n : c.refused) {
        EXPECT_EQ(got.count(n), 0u) << n << " should have been refused";
        EXPECT_NE(r.err.find(n + c.message), std::string::npos) << r.err;
    }

    if (c.oracle.empty()) {
        // Only members nothing refuses (stored empty files) may come out.
        for (const auto& [n, data] : got) EXPECT_TRUE(data.empty()) << n;
        return;
    }
    Result o = run_in(root / "oracle", {"sh", "-c", c.oracle});
    ASSERT_EQ(o.status, 0) << c.oracle << "\n" << o.err;
    std::map<std::string, std::string> want = files_upper(root / "oracle");
    for (const std::string& n : c.refused) want.erase(n);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got.size(), want.size());
    for (const auto& [n, data] : want) {
        ASSERT_TRUE(got.count(n)) << n << " missing\n" << r.err;
        EXPECT_TRUE(got[n] == data)
            << n << " differs: " << got[n].size() << " bytes, oracle " << data.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Archivers, RealTools, ::testing::ValuesIn(kMade),
                         [](const ::testing::TestParamInfo<Made>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
