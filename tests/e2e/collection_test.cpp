// SPDX-License-Identifier: MIT
// A collection as people keep them: 200 archives made by Info-ZIP, 7-Zip and Python, with
// long host names, case twins and names that need an alias, descriptions nested or in lower
// case, and damaged, truncated, encrypted and non-ZIP files among them.
#include <set>

#include "dos/names.hpp"
#include "e2e_common.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

enum class Kind {
    Root,           // FILE_ID.DIZ at the root among other members
    LowerCase,      // file_id.diz
    Nested,         // only in a folder: docs/FILE_ID.DIZ
    NestedAndRoot,  // both; the root one counts
    Stored,         // no compression
    Control,        // a description holding escape sequences and control characters
    Missing,        // no description
    DamagedDiz,     // the description's bytes altered: CRC error
    DamagedOther,   // another member damaged, the description intact
    Truncated,      // cut off in the middle of the description
    NotZip,         // text with a .zip name
    Empty,          // zero bytes
    ZipCrypto,      // encrypted by Info-ZIP
    Aes,            // encrypted by 7-Zip with AES-256
};
constexpr int kKinds = 14;

bool described(Kind k) {
    switch (k) {
        case Kind::Root:
        case Kind::LowerCase:
        case Kind::Nested:
        case Kind::NestedAndRoot:
        case Kind::Stored:
        case Kind::Control:
        case Kind::DamagedOther:
            return true;
        default:
            return false;
    }
}

const char* const kEvil = "\x1b[2J\x1b[31mEVIL\x1b]0;title\x07";

struct Archive {
    std::string host_name;
    Kind kind;
    Tool tool;
    std::string description;  // its own FILE_ID.DIZ when described
};

// Eight lines, some with code page 437 graphics; every one unique to the archive.
std::string description_for(int i, const std::string& host_name) {
    std::string d;
    for (int line = 1; line <= 8; ++line) {
        d += "#" + std::to_string(i) + " line " + std::to_string(line) + " of " + host_name;
        if (line == 2) d += " \xC4\xC4\xB3\xDB\xB2";
        d += "\r\n";
    }
    if (i % 5 == 0) d.resize(d.size() - 2);  // some end without a line end
    return d;
}

std::string host_name_for(int i) {
    char n[64];
    switch (i % 7) {
        case 0:
            std::snprintf(n, sizeof n, "Collection archive number %03d.zip", i);
            break;
        case 1:
            std::snprintf(n, sizeof n, "low%03d.zip", i);
            break;
        case 2:
            std::snprintf(n, sizeof n, "UPP%03d.ZIP", i);
            break;
        case 3:
            std::snprintf(n, sizeof n, "Mix%03d.Zip", i);
            break;
        case 4:
            std::snprintf(n, sizeof n, "v1.2.%03d.zip", i);
            break;
        case 5:
            std::snprintf(n, sizeof n, "caf\xC3\xA9%03d.zip", i);
            break;
        default:
            std::snprintf(n, sizeof n, i % 2 ? "TWIN%03d.ZIP" : "twin%03d.zip", i / 14);
            break;  // case twins
    }
    return n;
}

std::vector<Archive> collection(int count) {
    std::vector<Archive> out;
    for (int i = 0; i < count; ++i) {
        Archive a;
        a.host_name = host_name_for(i);
        a.kind = static_cast<Kind>(i % kKinds);
        a.tool = static_cast<Tool>((i / kKinds) % 3);
        if (a.kind == Kind::ZipCrypto) a.tool = Tool::InfoZip;
        if (a.kind == Kind::Aes) a.tool = Tool::SevenZip;
        a.description = description_for(i, a.host_name);
        if (a.kind == Kind::Control) a.description += kEvil;
        out.push_back(std::move(a));
    }
    return out;
}

void flip_byte_of(const fs::path& file, std::string_view inside) {
    std::string bytes = read_file(file);
    const auto at = bytes.find(inside);
    if (at == std::string::npos)
        throw std::runtime_error("no stored text to damage in " + file.string());
    bytes[at + inside.size() / 2] ^= 0x20;
    write_file(file, bytes);
}

void make(const fs::path& dir, const Archive& a) {
    const fs::path p = dir / a.host_name;
    const std::string other = "other member of " + a.host_name + "\r\n";
    switch (a.kind) {
        case Kind::Root:
            make_archive(
                p, {{"README.TXT", other}, {"FILE_ID.DIZ", a.description}, {"PROG.EXE", "MZ"}},
                a.tool);
            break;
        case Kind::LowerCase:
            make_archive(p, {{"file_id.diz", a.description}, {"a.txt", other}}, a.tool);
            break;
        case Kind::Nested:
            make_archive(p, {{"a.txt", other}, {"docs/FILE_ID.DIZ", a.description}}, a.tool);
            break;
        case Kind::NestedAndRoot:
            make_archive(
                p, {{"sub/FILE_ID.DIZ", "the nested one\r\n"}, {"FILE_ID.DIZ", a.description}},
                a.tool);
            break;
        case Kind::Stored:
        case Kind::Control:
            make_archive(p, {{"FILE_ID.DIZ", a.description}}, a.tool, "", true);
            break;
        case Kind::Missing:
            make_archive(p, {{"README.TXT", other}}, a.tool);
            break;
        case Kind::DamagedDiz:
            make_archive(p, {{"FILE_ID.DIZ", a.description}, {"a.txt", other}}, a.tool, "", true);
            flip_byte_of(p, a.description);
            break;
        case Kind::DamagedOther:
            make_archive(p, {{"FILE_ID.DIZ", a.description}, {"a.txt", other}}, a.tool, "", true);
            flip_byte_of(p, other);
            break;
        case Kind::Truncated: {
            make_archive(p, {{"a.txt", other}, {"FILE_ID.DIZ", a.description}}, a.tool, "", true);
            const std::string bytes = read_file(p);
            write_file(p, bytes.substr(0, bytes.find(a.description) + a.description.size() / 2));
            break;
        }
        case Kind::NotZip:
            write_file(p, "This is not an archive.\r\n" + a.description);
            break;
        case Kind::Empty:
            write_file(p, "");
            break;
        case Kind::ZipCrypto:
        case Kind::Aes:
            make_archive(p, {{"FILE_ID.DIZ", a.description}, {"a.txt", other}}, a.tool, "secret");
            break;
    }
}

TEST(Collection, EveryArchiveGetsExactlyOneDescriptionUnderItsShortName) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    const auto archives = collection(200);
    for (const auto& a : archives) make(dir.path(), a);
    const auto before = folder_contents(dir.path());
    ASSERT_EQ(before.size(), archives.size());

    // The DOS names every program of the run sees, and what each .DIZ must hold.
    const auto view = dos::DirView::read(dir.path());
    std::map<std::string, std::string> want;  // .DIZ host name -> contents
    std::multiset<std::string> want_log;
    for (const auto& a : archives) {
        const dos::DirEntry* e = view.find_host(a.host_name);
        ASSERT_TRUE(e) << a.host_name;
        ASSERT_EQ(e->short_name.substr(e->short_name.size() - 4), ".ZIP") << a.host_name;
        const std::string base = e->short_name.substr(0, e->short_name.size() - 4);
        ASSERT_FALSE(want.count(base + ".DIZ"))
            << "two archives with the short name " << e->short_name;
        if (described(a.kind)) {
            want[base + ".DIZ"] = a.description;
        } else {
            want[base + ".DIZ"] = base + " -Contains NO FILE_ID.DIZ\r\n";
            want_log.insert(base +
                            ".ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
        }
    }

    Terminal t(kelpot_options(dir.path()));
    ASSERT_EQ(run_job(t, dir.path(), "y", seconds(280)), exit_code(want_log.empty() ? 0 : 1));

    auto after = folder_contents(dir.path());
    const std::string log = after["KELPOT.ERR"];
    after.erase("KELPOT.ERR");
    for (const auto& a : archives) {
        const std::string base = view.find_host(a.host_name)->short_name;
        const std::string diz = base.substr(0, base.size() - 4) + ".DIZ";
        EXPECT_EQ(escaped(after[diz]), escaped(want[diz]))
            << a.host_name << " (" << tool_name(a.tool) << ", kind " << static_cast<int>(a.kind)
            << ") -> " << diz;
        EXPECT_EQ(after[a.host_name], before.at(a.host_name)) << a.host_name << " was changed";
    }
    // Nothing but the descriptions appeared: no FILE_ID.DIZ, no work file, no temporary file.
    auto expected = before;
    expected.insert(want.begin(), want.end());
    std::set<std::string> extra, lost;
    for (const auto& [name, data] : after)
        if (!expected.count(name)) extra.insert(name);
    for (const auto& [name, data] : expected)
        if (!after.count(name)) lost.insert(name);
    EXPECT_TRUE(extra.empty()) << "unexpected: " << testing::PrintToString(extra);
    EXPECT_TRUE(lost.empty()) << "missing: " << testing::PrintToString(lost);

    std::multiset<std::string> got_log;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find("\r\n", at);
        const std::size_t next = end == std::string::npos ? log.size() : end + 2;
        got_log.insert(log.substr(at, next - at));
        at = next;
    }
    EXPECT_EQ(got_log, want_log);

    // Bytes from archives are shown as characters, never sent as control sequences.
    EXPECT_EQ(t.output().find("\x1b[31mEVIL"), std::string::npos);
    EXPECT_EQ(t.output().find("\x1b]0;title"), std::string::npos);
    EXPECT_EQ(t.termios_difference(), "");
}

}  // namespace
}  // namespace e2e
