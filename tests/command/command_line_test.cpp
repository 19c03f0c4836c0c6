// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "../dos/test_folder.hpp"
#include "command/interpreter.hpp"
#include "dos/names.hpp"
#include "run_command.hpp"

namespace {

using cmdtest::line;
using dostest::TempFolder;

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::set<std::string> host_names(const std::filesystem::path& dir) {
    std::set<std::string> s;
    for (const auto& e : std::filesystem::directory_iterator(dir)) s.insert(e.path().filename());
    return s;
}

void set_mtime(const std::filesystem::path& p, int year, int mon, int day, int hour, int min) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_isdst = -1;
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = std::mktime(&tm);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}

// Splits DOS text into its lines; every line must end in CR LF.
std::vector<std::string> dos_lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t crlf = text.find("\r\n", start);
        EXPECT_NE(crlf, std::string::npos) << "line without CR LF: " << text.substr(start);
        if (crlf == std::string::npos) break;
        out.push_back(text.substr(start, crlf - start));
        start = crlf + 2;
    }
    return out;
}

// True when text has the shape: '#' stands for one hexadecimal digit in capitals, every other
// character for itself.
bool shaped(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool hex = (text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F');
        if (shape[i] == '#' ? !hex : text[i] != shape[i]) return false;
    }
    return true;
}

// "7", "1,234", "85,315,710,976": digits in groups of three after the first, split by commas.
bool grouped_number(std::string_view text) {
    const size_t first = text.find(',') == std::string_view::npos ? text.size() : text.find(',');
    if (first < 1 || first > 3 || (text.size() - first) % 4 != 0) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool comma_place = i >= first && (i - first) % 4 == 0;
        if (comma_place ? text[i] != ',' : (text[i] < '0' || text[i] > '9')) return false;
    }
    return true;
}

class DirListing : public ::testing::Test {
  protected:
    void SetUp() override {
        t.file("games.zip", std::string(12345, 'g'));
        t.file("Commander Keen 4.zip", std::string(1234567, 'c'));
        t.file("readme.txt");
        t.file(".hidden.zip", "x");
        t.folder("tools");
        set_mtime(t.path() / "games.zip", 1996, 3, 4, 13, 23);
        set_mtime(t.path() / "Commander Keen 4.zip", 2001, 1, 2, 12, 0);
        set_mtime(t.path() / "readme.txt", 1996, 12, 31, 0, 5);
        set_mtime(t.path() / "tools", 1996, 3, 4, 13, 23);
    }

    // Checks the heading and the free-space line by shape and returns the lines between.
    std::vector<std::string> body(const std::string& out) {
        auto lines = dos_lines(out);
        EXPECT_GE(lines.size(), 7u);
        if (lines.size() < 7) return {};
        EXPECT_EQ(lines[0], "");
        EXPECT_EQ(lines[1], " Volume in drive C has no label");
        EXPECT_TRUE(shaped(lines[2], " Volume Serial Number is ####-####")) << lines[2];
        EXPECT_EQ(lines[3], " Directory of " + dos::to_dos_path(t.path()));
        EXPECT_EQ(lines[4], "");
        const std::string& free = lines.back();
        EXPECT_EQ(free.size(), 43u) << free;
        EXPECT_TRUE(free.ends_with(" bytes free") &&
                    grouped_number(free.substr(free.find_first_not_of(' '),
                                               free.size() - 11 - free.find_first_not_of(' '))))
            << free;
        return {lines.begin() + 5, lines.end() - 1};
    }

    TempFolder t;
};

TEST_F(DirListing, HasTheDosLayout) {
    struct {
        const char* line;
        std::vector<std::string> rows;
    } cases[] = {
        {"dir",
         {"COMMAN~1 ZIP     1,234,567 01-02-01  12:00p",
          "GAMES    ZIP        12,345 03-04-96   1:23p",
          "README   TXT             0 12-31-96  12:05a",
          "TOOLS        <DIR>         03-04-96   1:23p", "        4 file(s)      1,246,912 bytes"}},
        {"DIR *.ZIP",
         {"COMMAN~1 ZIP     1,234,567 01-02-01  12:00p",
          "GAMES    ZIP        12,345 03-04-96   1:23p", "        2 file(s)      1,246,912 bytes"}},
        {"dir g*",
         {"GAMES    ZIP        12,345 03-04-96   1:23p", "        1 file(s)         12,345 bytes"}},
        {"dir .txt",
         {"README   TXT             0 12-31-96  12:05a", "        1 file(s)              0 bytes"}},
    };
    for (const auto& c : cases) {
        auto r = line(t.path(), c.line);
        EXPECT_EQ(r.status, 0) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
        EXPECT_EQ(body(r.out), c.rows) << c.line;
    }
}

TEST_F(DirListing, GoesIntoARedirectedFileWithItsShape) {
    auto r = line(t.path(), "dir *.zip>tarnel.seq");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::exists(t.path() / "TARNEL.SEQ"));  // created in capitals
    EXPECT_EQ(body(read_file(t.path() / "TARNEL.SEQ")),
              (std::vector<std::string>{"COMMAN~1 ZIP     1,234,567 01-02-01  12:00p",
                                        "GAMES    ZIP        12,345 03-04-96   1:23p",
                                        "        2 file(s)      1,246,912 bytes"}));
    // An existing file is found by its DOS name, whatever its case, and overwritten.
    std::filesystem::rename(t.path() / "TARNEL.SEQ", t.path() / "tarnel.seq");
    line(t.path(), "dir *.zip>TARNEL.SEQ");
    EXPECT_FALSE(std::filesystem::exists(t.path() / "TARNEL.SEQ"));
    EXPECT_EQ(body(read_file(t.path() / "tarnel.seq")).size(), 3u);
}

// MS-DOS wrote "File not found" into the listing, where a reader takes the words for an
// archive name; the listing here keeps its shape and the message goes to the console.
TEST_F(DirListing, NothingMatchingKeepsTheShape) {
    auto r = line(t.path(), "dir *.arj");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "File not found\r\n");
    EXPECT_EQ(body(r.out), (std::vector<std::string>{"        0 file(s)              0 bytes"}));
}

TEST_F(DirListing, ListsAFolderNamedAndOthers) {
    t.file("tools/inner.txt", "abc");
    auto r = line(t.path(), "dir tools");
    auto lines = dos_lines(r.out);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[3], " Directory of " + dos::to_dos_path(t.path() / "tools"));
    EXPECT_EQ(lines[5].substr(0, 26), "INNER    TXT             3");
    r = line(t.path(), "dir tools\\*.txt");
    EXPECT_EQ(dos_lines(r.out)[5].substr(0, 12), "INNER    TXT");
    r = line(t.path(), "dir " + dos::to_dos_path(t.path() / "tools") + "\\*.*");
    EXPECT_EQ(dos_lines(r.out)[5].substr(0, 12), "INNER    TXT");
}

// Every message, to the stream it belongs on, with the exit status.
TEST(Messages, AreSaidWhereDosSaysThem) {
    TempFolder t;
    t.file("A.TXT", "a\r\n");
    t.file("B.TXT", "b\r\n");
    t.folder("SUB");
    std::filesystem::create_symlink("B.TXT", t.path() / "LINK.TXT");
    struct {
        const char* line;
        std::string out;
        std::string err;
        int status;
    } cases[] = {
        {"foo", "", "Bad command or file name\r\n", 1},
        {"foo | more", "", "Bad command or file name\r\n", 1},
        {"del NOSUCH.X", "", "File not found\r\n", 0},
        {"del *.zip", "", "File not found\r\n", 0},
        {"del", "", "Required parameter missing\r\n", 0},
        {"del a.txt b.txt", "", "Too many parameters - b.txt\r\n", 0},
        {"type NOSUCH.TXT", "", "File not found - NOSUCH.TXT\r\n", 0},
        {"type nosuch.txt", "", "File not found - NOSUCH.TXT\r\n", 0},
        {"type SUB", "", "File not found - SUB\r\n", 0},
        {"type *.txt", "", "Invalid filename or file not found\r\n", 0},
        {"type", "", "Required parameter missing\r\n", 0},
        {"type D:\\A.TXT", "", "Invalid drive specification\r\n", 0},
        {"type NODIR\\A.TXT", "", "Path not found\r\n", 0},
        {"ren A.TXT", "", "Duplicate file name or file not found\r\n", 0},
        {"ren A.TXT C.TXT D.TXT", "", "Duplicate file name or file not found\r\n", 0},
        {"ren NOSUCH.TXT C.TXT", "", "Duplicate file name or file not found\r\n", 0},
        {"ren A.TXT B.TXT", "", "Duplicate file name or file not found\r\n", 0},
        {"ren A.TXT b.txt", "", "Duplicate file name or file not found\r\n", 0},
        {"ren A.TXT TOOLONGNAME.TXT", "", "Duplicate file name or file not found\r\n", 0},
        {"ren A.TXT SUB\\C.TXT", "", "Duplicate file name or file not found\r\n", 0},
        {"ren A.TXT *.BAK", "", "Duplicate file name or file not found\r\n", 0},
        {"ren *.TXT C.TXT", "", "Duplicate file name or file not found\r\n", 0},
        {"ren SUB NEW", "", "Duplicate file name or file not found\r\n", 0},
        {"dir |", "", "Syntax error\r\n", 1},
        {"dir >", "", "Syntax error\r\n", 1},
        {"dir /w", "", "Invalid switch - /w\r\n", 0},
        {"more x", "", "Too many parameters - x\r\n", 0},
        {"dir > NODIR\\X.TXT", "", "Path not found\r\n", 1},
        {"dir > E:X.TXT", "", "Invalid drive specification\r\n", 1},
        {"dir > SUB", "", "Access denied\r\n", 1},
        {"dir > LINK.TXT", "", "Access denied\r\n", 1},
        {"dir >> LINK.TXT", "", "Access denied\r\n", 1},
        {"dir > BAD*.TXT", "", "File creation error\r\n", 1},
        {"more < NOSUCH.TXT", "", "File not found\r\n", 1},
        {"del *.*", "", "All files in directory will be deleted!\r\nAre you sure (Y/N)?\r\n", 0},
        {"", "", "", 0},
    };
    for (const auto& c : cases) {
        auto r = line(t.path(), c.line);
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
        EXPECT_EQ(r.status, c.status) << c.line;
    }
    // None of them changed a file.
    EXPECT_EQ(host_names(t.path()), (std::set<std::string>{"A.TXT", "B.TXT", "LINK.TXT", "SUB"}));
    EXPECT_EQ(read_file(t.path() / "B.TXT"), "b\r\n");

    auto usage = cmdtest::run(t.path(), {});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err.rfind("Usage: command /C LINE\r\n", 0), 0u) << usage.err;
    auto help = line(t.path(), "DIR /?");
    EXPECT_EQ(help.out.rfind("Lists the files", 0), 0u) << help.out;
}

// "command /C LINE" with standard output on the given descriptor (-1: closed); returns what
// reached standard error.
std::string err_with_stdout(const std::filesystem::path& dir, const std::string& l, int out) {
    int err = ::memfd_create("err", 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out < 0) {
        posix_spawn_file_actions_addclose(&fa, 1);
    } else {
        posix_spawn_file_actions_adddup2(&fa, out, 1);
    }
    posix_spawn_file_actions_adddup2(&fa, err, 2);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::string bin = COMMAND_BIN, c = "/C", line_copy = l;
    char* argv[] = {bin.data(), c.data(), line_copy.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t pid;
    if (posix_spawn(&pid, COMMAND_BIN, &fa, nullptr, argv, envp) == 0) testsupport::wait_child(pid);
    posix_spawn_file_actions_destroy(&fa);
    std::string text = cmdtest::slurp(err);
    ::close(err);
    return text;
}

TEST(Messages, FailedWritesOfTheOutputAreSaid) {
    TempFolder t;
    t.file("A.TXT", "a\r\n");
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    // The DOS message, then the system's reason as the last line.
    const std::string full_disk =
        "Insufficient disk space\r\ncommand: write error: No space left on device\r\n";
    EXPECT_EQ(err_with_stdout(t.path(), "dir", full), full_disk);
    EXPECT_EQ(err_with_stdout(t.path(), "type A.TXT", full), full_disk);
    ::close(full);
    EXPECT_EQ(err_with_stdout(t.path(), "type A.TXT", -1),
              "Write fault error writing device\r\ncommand: write error: Bad file descriptor\r\n");
}

// A line that is one program becomes that program once its redirections stand: its exit
// status is the line's. In a pipeline the interpreter starts it and goes on.
TEST(Commands, ALoneProgramTakesTheInterpretersPlace) {
    TempFolder t;
    struct {
        const char* line;
        int status;
        std::string out;
    } cases[] = {
        {"false", 1, ""}, {"FALSE > NUL", 1, ""},           {"false | more", 0, "\r\n"},
        {"true", 0, ""},  {"echo one two", 0, "one two\n"}, {"echo redirected > OUT.TXT", 0, ""},
    };
    for (const auto& c : cases) {
        auto r = line(t.path(), c.line);
        EXPECT_EQ(r.status, c.status) << c.line;
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_EQ(r.err, "") << c.line;
    }
    EXPECT_EQ(read_file(t.path() / "OUT.TXT"), "redirected\n");
}

TEST(Commands, TypeCopiesBytesUpToTheEndMark) {
    TempFolder t;
    const std::string text = std::string("line\r\nlone lf\nnul\0high\xff\xb3\r\n", 26);
    t.file("data.txt", text + "\x1A" + "after the end");
    t.file("plain.txt", text);
    EXPECT_EQ(line(t.path(), "type DATA.TXT").out, text);
    EXPECT_EQ(line(t.path(), "type plain.txt").out, text);
    EXPECT_EQ(line(t.path(), "type data.txt | more").out, "\r\n" + text);
    EXPECT_EQ(line(t.path(), "type data.txt|more|more").out, "\r\n\r\n" + text);
    EXPECT_EQ(line(t.path(), "more < plain.txt").out, "\r\n" + text);
    EXPECT_EQ(line(t.path(), "more", "/usr/bin:/bin", text).out, "\r\n" + text);
    EXPECT_EQ(line(t.path(), "type data.txt > CON").out, text);
    EXPECT_EQ(line(t.path(), "type data.txt > nul").out, "");
    // Pipes into and out of programs from PATH.
    EXPECT_EQ(line(t.path(), "type data.txt | cat").out, text);
    EXPECT_EQ(line(t.path(), "cat plain.txt | more").out, "\r\n" + text);
    EXPECT_EQ(line(t.path(), "cat < plain.txt").out, text);
}

// A caller that shows the console itself (kelpot) gets a line's output a buffer at a time,
// as it is written, messages in their place: a TYPE of any size never collects in memory.
TEST(Commands, TheConsoleWriterGetsOutputInBoundedBlocks) {
    TempFolder t;
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i) text += "line " + std::to_string(i) + "\r\n";
    t.file("big.txt", text);
    std::string shown;
    std::size_t calls = 0, largest = 0;
    command::LineOptions options;
    options.console_writer = [&](std::string_view b) {
        shown += b;
        ++calls;
        largest = std::max(largest, b.size());
    };
    const int console = ::memfd_create("console", MFD_CLOEXEC);
    ASSERT_GE(console, 0);
    const command::Console none{[] { return false; }, [](bool) { return std::optional<char>{}; }};
    EXPECT_EQ(command::run_line("type big.txt", t.path(), -1, console, console, none, options), 0);
    EXPECT_EQ(command::run_line("type nosuch.txt", t.path(), -1, console, console, none, options),
              0);
    EXPECT_EQ(shown, text + "File not found - NOSUCH.TXT\r\n");
    EXPECT_GT(calls, 10u);
    EXPECT_LE(largest, 80000u);
    EXPECT_EQ(::lseek(console, 0, SEEK_END), 0) << "nothing went to the descriptors";
    ::close(console);
}

TEST(Commands, RedirectionCreatesAppendsAndTruncates) {
    TempFolder t;
    t.file("a.txt", "one\r\n");
    t.file("log.txt", "old contents that are longer\r\n");
    line(t.path(), "type a.txt > out.txt");
    line(t.path(), "type a.txt >> OUT.TXT");
    line(t.path(), "type a.txt>>new.txt");
    line(t.path(), "type a.txt > LOG.TXT");
    EXPECT_EQ(read_file(t.path() / "OUT.TXT"), "one\r\none\r\n");
    EXPECT_EQ(read_file(t.path() / "NEW.TXT"), "one\r\n");
    EXPECT_EQ(read_file(t.path() / "log.txt"), "one\r\n");
    EXPECT_EQ(host_names(t.path()),
              (std::set<std::string>{"a.txt", "log.txt", "OUT.TXT", "NEW.TXT"}));
}

TEST(Commands, NeverWriteThroughALink) {
    TempFolder t;
    TempFolder elsewhere;
    elsewhere.file("victim", "keep me");
    std::filesystem::create_symlink(elsewhere.path() / "victim", t.path() / "tarnel.seq");
    std::filesystem::create_symlink(elsewhere.path() / "created", t.path() / "TARNEL2.SEQ");
    EXPECT_EQ(line(t.path(), "dir *.zip>tarnel.seq").err, "Access denied\r\n");
    EXPECT_EQ(line(t.path(), "dir *.zip>>tarnel2.seq").err, "Access denied\r\n");
    EXPECT_EQ(read_file(elsewhere.path() / "victim"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "created"));
}

TEST(Commands, DelRemovesMatchingFilesOnly) {
    TempFolder t;
    TempFolder elsewhere;
    elsewhere.file("victim.txt", "keep me");
    for (const char* f : {"a.txt", "B.TXT", "Long Name.txt", ".hidden.txt", "keep.doc"}) t.file(f);
    t.folder("dir.txt");
    std::filesystem::create_symlink(elsewhere.path() / "victim.txt", t.path() / "link.txt");
    auto r = line(t.path(), "del *.txt");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(host_names(t.path()), (std::set<std::string>{".hidden.txt", "keep.doc", "dir.txt"}));
    EXPECT_EQ(read_file(elsewhere.path() / "victim.txt"), "keep me");
    EXPECT_EQ(line(t.path(), "erase KEEP.DOC").err, "");
    // A folder named without wildcards loses nothing; its files are reached only as
    // "DIR.TXT\*.*", which asks first (with no console to answer, nothing goes).
    t.file("dir.txt/inner.txt");
    EXPECT_EQ(line(t.path(), "del DIR.TXT").err, "Access denied - DIR.TXT\r\n");
    EXPECT_EQ(line(t.path(), "del DIR.TXT\\*.*").err,
              "All files in directory will be deleted!\r\nAre you sure (Y/N)?\r\n");
    EXPECT_TRUE(std::filesystem::exists(t.path() / "dir.txt" / "inner.txt"));
}

TEST(Commands, RenRenamesWithoutReplacing) {
    TempFolder t;
    t.file("file_id.diz", "desc");
    t.file("games.diz", "older");
    t.file("Commander Keen 4.zip", "ck4");
    EXPECT_EQ(line(t.path(), "REN FILE_ID.DIZ GAMES.DIZ").err,
              "Duplicate file name or file not found\r\n");
    EXPECT_EQ(read_file(t.path() / "games.diz"), "older");
    EXPECT_EQ(line(t.path(), "REN FILE_ID.DIZ OTHER.DIZ").err, "");
    EXPECT_EQ(read_file(t.path() / "OTHER.DIZ"), "desc");  // the new name in capitals
    EXPECT_EQ(line(t.path(), "rename COMMAN~1.ZIP ck4.zip").err, "");
    EXPECT_EQ(host_names(t.path()), (std::set<std::string>{"games.diz", "OTHER.DIZ", "CK4.ZIP"}));
}

// The command lines kelpot issues, in a folder of long-named, case-twin and odd-character
// archives, with a stand-in for the extractor on PATH.
TEST(Commands, KelpotRunWorksThroughShortNames) {
    TempFolder t;
    TempFolder bin;
    std::filesystem::create_symlink(FAKE_EXTRACTOR, bin.path() / "pkunzip");
    const std::string path = bin.path().string() + ":/usr/bin:/bin";
    const std::string log = (bin.path() / "args.log").string();
    const std::vector<std::string> env = {"FAKE_LOG=" + log};
    const std::set<std::string> archives = {"games.zip", "GAMES.ZIP",     "Commander Keen 4.zip",
                                            "x&y;z.zip", "Tools|1>2.zip", "a b.zip"};
    for (const auto& a : archives) t.file(a, "zip");

    EXPECT_EQ(line(t.path(), "del TARNEL.SEQ").err, "File not found\r\n");
    EXPECT_EQ(line(t.path(), "del TARNEL2.SEQ").err, "File not found\r\n");
    EXPECT_EQ(line(t.path(), "dir *.zip>tarnel.seq").err, "");
    auto listing = dos_lines(read_file(t.path() / "TARNEL.SEQ"));
    std::vector<std::string> bases;
    for (size_t i = 5; i < listing.size() && listing[i].find("file(s)") == std::string::npos; ++i) {
        std::string b = listing[i].substr(0, 8);
        b.erase(b.find_last_not_of(' ') + 1);
        bases.push_back(b);
    }
    EXPECT_EQ(bases, (std::vector<std::string>{"AB~1", "COMMAN~1", "GAMES", "GAMES~1", "TOOLS_~1",
                                               "X_Y_Z~1"}));
    EXPECT_EQ(line(t.path(), "del *.diz").err, "File not found\r\n");
    EXPECT_EQ(line(t.path(), "del *.err").err, "File not found\r\n");
    std::string expected_log;
    for (const auto& b : bases) {
        auto r = line(t.path(), "PKUNZIP -e " + b + " FILE_ID.DIZ > NUL", path, "", env);
        EXPECT_EQ(r.out + r.err, "") << b;
        EXPECT_EQ(line(t.path(), "type file_id.diz").out, "Description of " + b + "\r\n");
        EXPECT_EQ(line(t.path(), "REN FILE_ID.DIZ " + b + ".DIZ").err, "") << b;
        expected_log += "-e|" + b + "|FILE_ID.DIZ\n";
    }
    EXPECT_EQ(read_file(log), expected_log);
    auto report = line(t.path(), "type KELPOT.ERR |more");
    EXPECT_EQ(report.out, "\r\n");
    EXPECT_EQ(report.err, "File not found - KELPOT.ERR\r\n");
    t.file("KELPOT.ERR", "GAMES -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(line(t.path(), "type KELPOT.ERR |more").out,
              "\r\nGAMES -Contains NO FILE_ID.DIZ\r\n");
    std::filesystem::remove(t.path() / "KELPOT.ERR");
    EXPECT_EQ(line(t.path(), "del *.seq").err, "");

    std::set<std::string> expected = archives;
    for (const auto& b : bases) expected.insert(b + ".DIZ");
    EXPECT_EQ(host_names(t.path()), expected);
}

// Files from outside decide nothing: a program in the folder is never run, and no host
// name can add a redirection, a pipe or a word to a line made from short names.
TEST(Commands, HostileFolderChangesNothing) {
    TempFolder t;
    TempFolder bin;
    const std::string pwned = (bin.path() / "PWNED").string();
    for (const char* name : {"pkunzip", "PKUNZIP", "pkunzip.exe", "PKUNZIP.EXE"}) {
        t.file(name, "#!/bin/sh\ntouch " + pwned + "\n");
        ::chmod((t.path() / name).c_str(), 0755);
    }
    for (const char* path : {".", "", ":", ".:/usr/bin", "::/bin"}) {
        auto r = line(t.path(), "PKUNZIP -e GAMES FILE_ID.DIZ > NUL", path);
        EXPECT_EQ(r.err, "Bad command or file name\r\n") << "PATH=" << path;
    }
    EXPECT_FALSE(std::filesystem::exists(pwned));

    std::filesystem::create_symlink(FAKE_EXTRACTOR, bin.path() / "pkunzip");
    const std::string log = (bin.path() / "args.log").string();
    for (const char* name : {"pkunzip", "PKUNZIP", "pkunzip.exe", "PKUNZIP.EXE"})
        std::filesystem::remove(t.path() / name);
    const std::set<std::string> archives = {"a>b.zip", "x|y.zip", "c d.zip", "p&q.zip",
                                            "s;t.zip", "u<v.zip", "w>>z.zip"};
    for (const auto& a : archives) t.file(a, "zip");
    line(t.path(), "dir *.zip>tarnel.seq");
    std::set<std::string> expected = archives;
    expected.insert("TARNEL.SEQ");
    EXPECT_EQ(host_names(t.path()), expected);  // nothing else was created
    auto listing = dos_lines(read_file(t.path() / "TARNEL.SEQ"));
    ASSERT_EQ(listing.size(), 5 + archives.size() + 2);
    for (size_t i = 5; i < 5 + archives.size(); ++i) {
        std::string b = listing[i].substr(0, 8);
        b.erase(b.find_last_not_of(' ') + 1);
        EXPECT_EQ(b.find_first_of(" <>|&;"), std::string::npos) << b;
        auto r = line(t.path(), "PKUNZIP -e " + b + " FILE_ID.DIZ > NUL",
                      bin.path().string() + ":.", "", {"FAKE_LOG=" + log});
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(line(t.path(), "REN FILE_ID.DIZ " + b + ".DIZ").err, "") << b;
    }
    // One call per archive, each with exactly its three words.
    auto calls = read_file(log);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), static_cast<long>(archives.size()));
    std::istringstream call_lines(calls);
    for (std::string call; std::getline(call_lines, call);) {
        const bool three_words =
            call.starts_with("-e|") && call.ends_with("|FILE_ID.DIZ") && call.size() > 15 &&
            call.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_~", 3) == call.size() - 12;
        EXPECT_TRUE(three_words) << call;
    }
}

// The library, command's DIR and the real extractor, three processes, agree on the short
// name of every archive in a folder of long, case-twin and odd-character names: DIR lists
// the names the library gives, and PKUNZIP given each listed name opens that archive.
TEST(Commands, ShortNamesAreTheSameInDirAndTheExtractor) {
#ifndef PKUNZIP_BIN
    GTEST_SKIP() << "pkunzip is not part of this build";
#else
    if (std::system("zip -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "Info-ZIP zip is missing";
    TempFolder t;
    TempFolder stage;
    TempFolder bin;
    std::filesystem::create_symlink(PKUNZIP_BIN, bin.path() / "pkunzip");
    const std::string path = bin.path().string() + ":/usr/bin:/bin";
    const std::vector<std::string> archives = {"games.zip", "GAMES.ZIP", "Commander Keen 4.zip",
                                               "a.b.c.zip", "x&y;z.zip", "Tools|1>2.zip"};
    for (const std::string& a : archives) {
        stage.file("FILE_ID.DIZ", "About " + a + "\r\n");
        const std::string zip = "cd '" + stage.path().string() + "' && zip -q -X A.ZIP FILE_ID.DIZ";
        ASSERT_EQ(std::system(zip.c_str()), 0);
        std::filesystem::rename(stage.path() / "A.ZIP", t.path() / a);
    }
    std::vector<std::string> library;
    std::map<std::string, std::string> host_of;
    const dos::DirView view = dos::DirView::read(t.path());
    for (const dos::DirEntry& e : view.entries()) {
        library.push_back(e.short_name);
        host_of[e.short_name] = e.host_name;
    }

    ASSERT_EQ(line(t.path(), "dir *.zip>tarnel.seq").err, "");
    auto listing = dos_lines(read_file(t.path() / "TARNEL.SEQ"));
    std::vector<std::string> listed;
    for (size_t i = 5; i < listing.size() && listing[i].find("file(s)") == std::string::npos; ++i) {
        std::string base = listing[i].substr(0, 8);
        base.erase(base.find_last_not_of(' ') + 1);
        EXPECT_EQ(base.find_first_of(" <>|&;"), std::string::npos) << base;
        EXPECT_EQ(listing[i].substr(9, 3), "ZIP");
        listed.push_back(base + ".ZIP");
    }
    EXPECT_EQ(listed, library);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), archives.size());

    for (const std::string& name : listed) {
        const std::string base = name.substr(0, name.size() - 4);
        auto r = line(t.path(), "PKUNZIP -e " + base + " FILE_ID.DIZ > NUL", path);
        EXPECT_EQ(r.out + r.err, "") << base;
        EXPECT_EQ(read_file(t.path() / "FILE_ID.DIZ"), "About " + host_of[name] + "\r\n");
        EXPECT_EQ(line(t.path(), "del FILE_ID.DIZ").err, "");
    }
#endif
}

}  // namespace
