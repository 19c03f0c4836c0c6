// SPDX-License-Identifier: MIT
// pkunzip over third-party archives: every member of a supported method comes out with the
// CRC-32 and size stored for it (Python's zipfile reads the directory, independently of
// our reader); encrypted members and damaged archives are refused with their reason and
// leave nothing behind.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "pkunzip_support.hpp"

namespace {

using namespace pktest;

// One line per member: method, flags, CRC-32, size, whether it is a folder, and the file
// name (after the last slash or backslash) upper-cased, or "-" when that is not ASCII.
// Members whose file names coincide are reduced to the one pkunzip must choose: the one at
// the root, else the first.
const char kLister[] = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
chosen = {}
order = []
for i in z.infolist():
    raw = i.filename.replace("\\", "/")
    base = raw.rsplit("/", 1)[-1]
    folder = raw.endswith("/") or (i.external_attr & 0x10 and i.file_size == 0 and i.create_system == 0)
    key = base.upper()
    if folder:
        print(i.compress_type, i.flag_bits, i.CRC, i.file_size, 1, "-")
        continue
    if key in chosen:
        if "/" not in raw and "/" in chosen[key][0]:
            chosen[key] = (raw, i)
        continue
    chosen[key] = (raw, i)
    order.append(key)
for key in order:
    raw, i = chosen[key]
    name = key if key.isascii() else "-"
    print(i.compress_type, i.flag_bits, i.CRC, i.file_size, 0, name)
)";

struct Member {
    unsigned method = 0, flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool folder = false;
    std::string name;  // "-": not ASCII
};

std::vector<Member> list_members(const fs::path& archive) {
    Result r = python(fs::temp_directory_path(), kLister, {archive.string()});
    std::vector<Member> v;
    if (r.status != 0) return v;  // not readable as a ZIP file
    std::istringstream in(r.out);
    Member m;
    int folder = 0;
    while (in >> m.method >> m.flags >> m.crc >> m.size >> folder >> m.name) {
        m.folder = folder != 0;
        v.push_back(m);
    }
    return v;
}

struct Case {
    const char* file;
    int status;                  // expected exit status
    std::set<unsigned> methods;  // methods the archive must hold (what the case is there for)
    const char* message = "";    // expected on standard error, when refused
};

// Implode with flags 0 is a 4 KB window and two trees; flags 6 an 8 KB window and three.
const Case kCases[] = {
    {"SHRUNK.ZIP", 0, {1}},
    {"Zip.shrink.zip", 0, {0, 1}},
    {"zip2-shrink.zip", 0, {1}},
    {"Zip.reduce1.zip", 0, {1, 2}},
    {"Zip.reduce2.zip", 0, {1, 3}},
    {"Zip.reduce3.zip", 0, {1, 4}},
    {"Zip.reduce4.zip", 0, {1, 5}},
    {"zip2-reduce.zip", 0, {5}},
    {"imploding-4Kdict-2trees.zip", 0, {6}},
    {"imploding-8Kdict-3trees.zip", 0, {6}},
    {"lorem-ipsum-implode.zip", 0, {6}},
    {"Zip.implode.zip", 0, {0, 6}},
    {"zip2-implode.zip", 0, {6}},
    {"moby-imploded.zip", 0, {1, 6}},
    {"lorem-ipsum-deflate64.zip", 0, {9}},
    {"Zip.bzip2.dd.zip", 0, {12}},
    {"test_read_format_zip_bzip2.zipx", 0, {12}},
    {"WinZip26_LZMA.zipx", 0, {0, 14}},
    {"test_read_format_zip_lzma.zipx", 0, {14}},
    {"WinZip27_XZ.zipx", 0, {95}},
    {"test_read_format_zip_xz_multi.zipx", 0, {95}},
    {"WinZip27_ZSTD.zipx", 0, {93}},
    {"test_read_format_zip_zstd.zipx", 0, {93}},
    {"PrePostHeaders.zip", 0, {0, 8}},
    {"archive_with_bytes_after_data.zip", 0, {8}},
    {"bla-stored-dd.zip", 0, {0}},
    {"Zip.none.datadescriptors.zip", 0, {0}},
    {"Zip.zip64.zip", 0, {8}},
    {"test_read_format_zip_zip64a.zip", 0, {8}},
    {"test_read_format_zip_sfx", 0, {0}},
    {"test_read_format_zip_padded1.zip", 0, {0}},
    {"test_read_format_zip_comment_stored_1.zip", 0, {0}},
    {"test_read_format_zip_length_at_end.zip", 0, {8}},
    {"test_read_format_zip_msdos.zip", 0, {0}},
    {"test_read_format_zip_nested.zip", 0, {0}},
    {"test_read_format_zip_with_invalid_traditional_eocd.zip", 0, {0}},
    {"password-encrypted.zip", 4, {0, 8}, ": encrypted"},
    {"zipcrypto.zip", 4, {0}, ": encrypted"},
    {"test_read_format_zip_traditional_encryption_data.zip", 4, {8}, ": encrypted"},
    {"Zip.deflate.WinzipAES.zip", 4, {99}, ": encrypted"},
    {"test_read_format_zip_winzip_aes128.zip", 4, {99}, ": encrypted"},
    {"test_read_format_zip_malformed1.zip", 3, {}, ": not a zip file"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

class Testdata : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (!fs::is_directory(kTestdata))
            GTEST_SKIP() << "no test archives at " << kTestdata
                         << " (they live beside the repository, or set KELPOT_TESTDATA_DIR when "
                            "configuring)";
        if (!have_tool("python3")) GTEST_SKIP() << "python3 not installed";
    }
};

TEST_P(Testdata, EveryMemberExtractedCrcExactOrRefused) {
    const Case& c = GetParam();
    fs::path archive = kTestdata / c.file;
    ASSERT_TRUE(fs::exists(archive)) << archive;
    std::vector<Member> members = list_members(archive);

    std::set<unsigned> found;
    for (const Member& m : members) found.insert(m.method);
    for (unsigned m : c.methods) {
        EXPECT_TRUE(found.count(m)) << c.file << " holds no member of method " << m;
    }

    TempDir dir;
    Result r = pkunzip(dir.path(), {"-e", archive.string()});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.message) {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }

    // What was written, by CRC-32 and size.
    std::map<std::string, std::string> written;
    for (const std::string& n : names_in(dir.path())) written[n] = read_file(dir / n);
    std::multiset<std::pair<std::uint32_t, std::uint64_t>> got;
    for (const auto& [n, data] : written) got.insert({crc32_of(data), data.size()});

    std::multiset<std::pair<std::uint32_t, std::uint64_t>> want;
    for (const Member& m : members) {
        if (m.folder) continue;
        bool encrypted = (m.flags & 1) != 0 || m.method == 99;
        if (encrypted) {
            if (m.name != "-") {
                EXPECT_NE(r.err.find(m.name + ": encrypted"), std::string::npos) << r.err;
                EXPECT_FALSE(written.count(m.name)) << m.name << " written although encrypted";
            }
            continue;
        }
        want.insert({m.crc, m.size});
        if (m.name != "-") {
            ASSERT_TRUE(written.count(m.name)) << c.file << ": " << m.name << " not extracted\n"
                                               << r.err;
            const std::string& data = written[m.name];
            EXPECT_EQ(data.size(), m.size) << m.name;
            EXPECT_EQ(crc32_of(data), m.crc) << m.name;
        }
    }
    // Nothing else: no temporary file, no folder, no refused member.
    EXPECT_EQ(got, want) << c.file << "\n" << r.err;
    for (const std::string& n : names_in(dir.path())) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / n))) << n;
    }
}

TEST_P(Testdata, TestModeAgreesAndWritesNothing) {
    const Case& c = GetParam();
    TempDir dir;
    Result r = pkunzip(dir.path(), {"-t", (kTestdata / c.file).string()});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(names_in(dir.path()).empty());
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string n = info.param.file;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Archives, Testdata, ::testing::ValuesIn(kCases), case_name);

// Every archive in the folder is in the table above, so a new one is not silently skipped.
TEST(TestdataFolder, EveryArchiveHasACase) {
    if (!fs::is_directory(kTestdata)) GTEST_SKIP() << "no test archives at " << kTestdata;
    std::set<std::string> known;
    for (const Case& c : kCases) known.insert(c.file);
    for (const auto& e : fs::directory_iterator(kTestdata)) {
        std::string n = e.path().filename().string();
        if (n == "README.md") continue;
        EXPECT_TRUE(known.count(n)) << n << " has no case";
    }
}

}  // namespace
