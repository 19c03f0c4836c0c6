// SPDX-License-Identifier: MIT
// The numbered channels on real files: line reading, writing, append placement, names,
// and the error numbers of the channel and open rules.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "channel_fixture.hpp"
#include "dos/names.hpp"

namespace hosttest {
namespace {

using kelpot::at_end;
using kelpot::close_all_files;
using kelpot::close_files;
using kelpot::FileMode;
using kelpot::open_file;
using kelpot::read_line;
using kelpot::write_line;

// Filler for the size cases, so an offset can be read straight from a table: s(511, 'x') + "\r\n"
// puts the CR at offset 511, the last byte of a 512-byte block, and the LF at offset 512, the
// first byte of the next.
std::string s(std::size_t n, char c) { return std::string(n, c); }

// ---- Reading lines ------------------------------------------------------------------------

struct ReadCase {
    // A label for the reader of the table; the tests do not use it. A failure is named by its
    // index from 0, so case3 is the fourth row, and a row put in the middle renumbers those after
    // it.
    const char* what;
    // A std::string made from a plain literal stops at its first NUL, so the row with NULs passes
    // its length, 8, explicitly.
    std::string bytes;
    // The lines without their ends. The size is also the number of reads that must succeed before
    // error 62; an empty list means no line at all, while {""} would mean one empty line.
    std::vector<std::string> lines;
};

// Where a letter that is also a hex digit follows an escape, the literal is cut in two: "\x1A" "B"
// is two bytes, whereas "\x1AB" would be read as one over-long escape.
const ReadCase kReadCases[] = {
    {"empty file", "", {}},
    {"CR LF, last line without end", "A\r\nB", {"A", "B"}},
    {"CR LF at the end", "A\r\nB\r\n", {"A", "B"}},
    {"end-of-file mark hides the rest",
     "A\r\n\x1A"
     "B",
     {"A"}},
    {"mark right after a line without end",
     "A\x1A"
     "B\r\n",
     {"A"}},
    {"mark alone", "\x1A", {}},
    {"line feeds only: one line", "A\nB\n", {"A\nB\n"}},
    {"CR alone ends a line", "A\rB\r", {"A", "B"}},
    {"CR right after a lone LF is kept", "A\n\rB\r\n", {"A\n\rB"}},
    {"NUL dropped", std::string("A\0B\r\n\0\r\n", 8), {"AB", ""}},
    {"empty lines", "\r\n\r\n", {"", ""}},
    {"CR LF CR LF gives one empty line between", "A\r\n\r\nB", {"A", "", "B"}},
    {"code page 437 bytes unchanged", "\x80\xB0\xDB\xFF\r\n", {"\x80\xB0\xDB\xFF"}},
    {"300-character line", s(300, 'x') + "\r\n", {s(300, 'x')}},
    // The 512-byte buffer boundary falls between the two bytes of the line end.
    {"CR LF split over the buffer", s(511, 'x') + "\r\nB\r\n", {s(511, 'x'), "B"}},
    {"CR then other byte over the buffer", s(511, 'x') + "\rB", {s(511, 'x'), "B"}},
    {"CR then mark over the buffer",
     s(511, 'x') + "\r\x1A"
                   "B",
     {s(511, 'x')}},
    {"line end exactly at the buffer end", s(510, 'x') + "\r\nB", {s(510, 'x'), "B"}},
    {"lines over several buffers",
     s(700, 'a') + "\r\n" + s(700, 'b') + "\r\n",
     {s(700, 'a'), s(700, 'b')}},
    // Longer than a string may be: the rest of the line comes with the next read.
    {"40,000-byte line", s(40000, 'y') + "\r\nZ\r\n", {s(32767, 'y'), s(40000 - 32767, 'y'), "Z"}},
    {"line of exactly 32,767 bytes", s(32767, 'y') + "\r\nZ", {s(32767, 'y'), "Z"}},
};

// ChannelTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class ReadLines : public ChannelTest, public ::testing::WithParamInterface<ReadCase> {};

// Reads as a program would, asking at_end before each read_line, then checks that the end holds:
// the second failing read must give 62 again, so the first one may not change the channel's state.
TEST_P(ReadLines, GivesTheLinesThenTheEnd) {
    const ReadCase& c = GetParam();
    put_file("IN.TXT", c.bytes);
    open_file("IN.TXT", 1, FileMode::Input);
    std::vector<std::string> got;
    while (!at_end(1)) {
        // Stops a loop whose at_end stays false. With two expected lines a third is still read and
        // stored, so the comparison could show it, and the test ends before a fourth.
        ASSERT_LT(got.size(), c.lines.size() + 1) << "more lines than expected";
        got.push_back(read_line(1));
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_TRUE(at_end(1));  // stays at the end
    EXPECT_EQ(raised([] { (void)read_line(1); }), 62);
    EXPECT_EQ(raised([] { (void)read_line(1); }), 62);
    close_files({1});
}

// Reading without asking at_end first meets the same end.
TEST_P(ReadLines, ReadWithoutEndTestStopsWith62) {
    const ReadCase& c = GetParam();
    put_file("IN.TXT", c.bytes);
    open_file("IN.TXT", 1, FileMode::Input);
    std::vector<std::string> got;
    // One round more than there are lines: for two lines i runs 0, 1, 2, and the third read has to
    // raise 62. If it gave a line instead, got would hold three and differ from the table.
    for (std::size_t i = 0; i <= c.lines.size(); ++i) {
        // When read_line raises, push_back is not reached, so got holds just the lines of the
        // reads that succeeded.
        const int err = raised([&] { got.push_back(read_line(1)); });
        if (err != 0) {
            EXPECT_EQ(err, 62);
            break;
        }
    }
    EXPECT_EQ(got, c.lines);
    close_files({1});
}

// The index makes the test name because gtest accepts only letters, digits and underscores there,
// and the labels have blanks and commas.
INSTANTIATE_TEST_SUITE_P(Files, ReadLines, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Two channels on one file keep separate places: after two reads on channel 1 and one on channel
// 2, the first is at the end and the second still has "B" to give. The lower-case name must find
// the same file.
TEST_F(ChannelTest, OneFileReadOnTwoChannels) {
    put_file("IN.TXT", "A\r\nB\r\n");
    open_file("IN.TXT", 1, FileMode::Input);
    open_file("in.txt", 2, FileMode::Input);
    EXPECT_EQ(read_line(1), "A");
    EXPECT_EQ(read_line(2), "A");
    EXPECT_EQ(read_line(1), "B");
    EXPECT_TRUE(at_end(1));
    EXPECT_FALSE(at_end(2));
    close_all_files();
}

// ---- Writing, truncation and append ---------------------------------------------------------

struct WriteCase {
    const char* what;
    // An empty string and no value are different starts: "" puts a file of no bytes there,
    // std::nullopt leaves the name free for the open to create.
    std::optional<std::string> before;  // the file's bytes before the open; none: missing
    FileMode mode;
    std::vector<std::string> lines;
    // The whole file after the close, so any tail left over from longer old content shows as a
    // difference.
    std::string after;
};

// The file image of numbered(n), with the line ends that write_line adds; the two must be changed
// together. For 300 lines it is 10 * 8 + 90 * 9 + 200 * 10 = 2890 bytes, which is five full
// 512-byte blocks and 330 bytes more.
std::string numbered_lines(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "line " + std::to_string(i) + "\r\n";
    return out;
}
// The same lines without their ends, as they are handed to write_line one by one.
std::vector<std::string> numbered(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("line " + std::to_string(i));
    return out;
}

// The two rows on the 128-byte limit sit on either side of it. A mark before 200 bytes is at
// offset 0 of 201, while the last 128 bytes start at 73, so it stays. With 100 + 1 + 127 = 228
// bytes they start at offset 100, exactly on the mark, so the file is cut there and "A" follows
// the 100 letters.
const WriteCase kWriteCases[] = {
    {"output to a missing file", std::nullopt, FileMode::Output, {"A", "B"}, "A\r\nB\r\n"},
    {"empty line is CR LF alone", std::nullopt, FileMode::Output, {""}, "\r\n"},
    {"bytes unchanged, no wrapping",
     std::nullopt,
     FileMode::Output,
     {"\x01\x1A\xFF" + s(200, 'w')},
     "\x01\x1A\xFF" + s(200, 'w') + "\r\n"},
    {"output over a longer file", "OLD CONTENT, LONGER\r\n", FileMode::Output, {"N"}, "N\r\n"},
    {"output closed with nothing written", "OLD\r\n", FileMode::Output, {}, ""},
    {"output over several buffers", "OLD\r\n", FileMode::Output, numbered(300),
     numbered_lines(300)},
    {"line longer than the buffer",
     std::nullopt,
     FileMode::Output,
     {s(1500, 'q')},
     s(1500, 'q') + "\r\n"},
    {"append to a missing file", std::nullopt, FileMode::Append, {"A"}, "A\r\n"},
    {"append, nothing written, missing file", std::nullopt, FileMode::Append, {}, ""},
    {"append to an empty file", "", FileMode::Append, {"A"}, "A\r\n"},
    {"append after the last line", "X\r\n", FileMode::Append, {"A"}, "X\r\nA\r\n"},
    {"append over a trailing mark", "X\r\n\x1A", FileMode::Append, {"A"}, "X\r\nA\r\n"},
    {"append over several marks", "X\r\n\x1A\x1A\x1A", FileMode::Append, {"A"}, "X\r\nA\r\n"},
    // What stood hidden behind the mark must not reappear behind the new lines.
    {"append over a mark with bytes behind it",
     "X\r\n\x1A" + s(20, 'j'),
     FileMode::Append,
     {"A"},
     "X\r\nA\r\n"},
    {"append, nothing written, mark kept", "X\r\n\x1A", FileMode::Append, {}, "X\r\n\x1A"},
    {"mark in a short file's first byte", "\x1A", FileMode::Append, {"A"}, "A\r\n"},
    {"mark before the last 128 bytes is not looked for",
     "\x1A" + s(200, 'y'),
     FileMode::Append,
     {"A"},
     "\x1A" + s(200, 'y') + "A\r\n"},
    {"mark just inside the last 128 bytes",
     s(100, 'y') + "\x1A" + s(127, 'z'),
     FileMode::Append,
     {"A"},
     s(100, 'y') + "A\r\n"},
    {"append over several buffers", "X\r\n", FileMode::Append, numbered(300),
     "X\r\n" + numbered_lines(300)},
};

class WriteLines : public ChannelTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteLines, LeaveTheFileAsExpected) {
    const WriteCase& c = GetParam();
    // Without a value no file is made, so the open itself has to create OUT.TXT.
    if (c.before) put_file("OUT.TXT", *c.before);
    open_file("OUT.TXT", 1, c.mode);
    for (const std::string& line : c.lines) write_line(1, line);
    // The bytes can be compared only after the close, which writes out what is still in the
    // buffer.
    close_files({1});
    // file_bytes gives an empty string for a missing file too, so without this check the rows that
    // expect "" would pass even if the open had created nothing.
    ASSERT_TRUE(fs::exists(dir() / "OUT.TXT"));
    EXPECT_EQ(file_bytes("OUT.TXT"), c.after);
}

INSTANTIATE_TEST_SUITE_P(Files, WriteLines, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Pins the buffering: the seven bytes of "short" and its line end stay in memory until the close.
// A change that writes each line through at once would break this test, not just run slower.
TEST_F(ChannelTest, OutputReachesTheDiskAtTheClose) {
    open_file("OUT.TXT", 1, FileMode::Output);
    write_line(1, "short");
    EXPECT_EQ(file_bytes("OUT.TXT"), "");
    close_all_files();
    EXPECT_EQ(file_bytes("OUT.TXT"), "short\r\n");
}

TEST_F(ChannelTest, WrittenFileReadsBack) {
    // An empty line, one longer than the 512-byte buffer, and bytes above 7Fh. None holds a CR, a
    // NUL or the 1Ah mark, which write_line would store but read_line would not give back in the
    // same place.
    const std::vector<std::string> lines = {"", "one", s(600, 'r'), "\x80\xFE", "last"};
    open_file("RT.TXT", 2, FileMode::Output);
    for (const auto& l : lines) write_line(2, l);
    close_files({2});
    // Uses the number just closed, so this open would raise 55 if close_files had left the channel
    // taken.
    open_file("RT.TXT", 2, FileMode::Input);
    std::vector<std::string> got;
    while (!at_end(2)) got.push_back(read_line(2));
    EXPECT_EQ(got, lines);
}

// ---- DOS names ----------------------------------------------------------------------------

struct NameCase {
    const char* what;
    // Paths below the test folder in host form, with forward slashes and the exact case on disk.
    std::vector<std::string> host_files;  // present before the open
    std::string dos_name;
    // Equal to one of host_files where the open must find an existing file, and a new name where
    // it must create one.
    std::string written;  // the host file that receives the line
};

// The aliases follow the DOS pattern: "Long File Name.txt" loses its blanks, keeps six letters and
// gets a number, which gives LONGFI~1.TXT. The row with dot-dot goes into the sub-folder and out
// again, so Y.TXT lands in the test folder itself.
const NameCase kNameCases[] = {
    {"new file in capitals", {}, "new.txt", "NEW.TXT"},
    {"existing lower-case file", {"low.txt"}, "LOW.TXT", "low.txt"},
    {"mixed case name", {"Mixed.Txt"}, "mIXED.tXT", "Mixed.Txt"},
    {"alias of a long name", {"Long File Name.txt"}, "longfi~1.txt", "Long File Name.txt"},
    {"in a sub-folder through its alias",
     {"Sub Folder/x.txt"},
     "SUBFOL~1\\X.TXT",
     "Sub Folder/x.txt"},
    {"forward slash", {"Sub Folder/x.txt"}, "subfol~1/x.txt", "Sub Folder/x.txt"},
    {"dot and dot-dot", {"Sub Folder/x.txt"}, ".\\SUBFOL~1\\..\\Y.TXT", "Y.TXT"},
    {"drive C: without a path", {}, "c:Z.TXT", "Z.TXT"},
};

class Names : public ChannelTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Names, ResolveThroughTheShortNames) {
    const NameCase& c = GetParam();
    for (const std::string& f : c.host_files) {
        // put_file makes no folders, so the parent must be there first. For a name without a
        // folder the parent is the test folder, and create_directories accepts one that exists.
        fs::create_directories((dir() / f).parent_path());
        put_file(f, "");
    }
    open_file(c.dos_name, 1, FileMode::Output);
    write_line(1, "hello");
    close_files({1});
    EXPECT_EQ(file_bytes(c.written), "hello\r\n");
    // True when the expected file was not there before, so one more file is due. For
    // ".\SUBFOL~1\..\Y.TXT" that is 1 + 1 = 2; for "LOW.TXT" the count stays at 1.
    const bool made =
        std::find(c.host_files.begin(), c.host_files.end(), c.written) == c.host_files.end();
    std::size_t files = 0;
    // Adds a bool for each entry, so folders count as 0. A wrongly resolved name would create a
    // file of its own and raise the sum even if the expected file looked right.
    for (const auto& e : fs::recursive_directory_iterator(dir())) files += e.is_regular_file();
    EXPECT_EQ(files, c.host_files.size() + (made ? 1 : 0)) << "a stray file was made";
}

INSTANTIATE_TEST_SUITE_P(Dos, Names, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Long, case-twin and odd-character names each open through the alias the folder's DOS view
// gives them, for reading and for writing, and reach their own file.
TEST_F(ChannelTest, EveryFileOpensThroughItsShortName) {
    // The first two names differ in case alone and need a file system that keeps them apart; on
    // another one the second would overwrite the first and the entry count below would not match.
    const std::vector<std::string> files = {"games.zip", "GAMES.ZIP", "Commander Keen 4.zip",
                                            "a.b.c.zip", "x&y;z.zip", "Tools|1>2.zip"};
    // The content of a file is its own host name, so the line read back tells which file an alias
    // really reached.
    for (const std::string& f : files) put_file(f, f + "\r\n");
    // Read once before the loop. The appends inside it add bytes but no new names, so the aliases
    // in this view stay valid throughout.
    const dos::DirView view = dos::DirView::read(dir());
    ASSERT_EQ(view.entries().size(), files.size());
    for (const dos::DirEntry& e : view.entries()) {
        SCOPED_TRACE(e.host_name + " as " + e.short_name);
        open_file(e.short_name, 1, FileMode::Input);
        EXPECT_EQ(read_line(1), e.host_name);
        close_files({1});
        open_file(e.short_name, 2, FileMode::Append);
        write_line(2, e.short_name);
        close_files({2});
        // Both lines are expected: the first proves the append kept the old content, the second
        // that it went to this file and not to its case twin.
        EXPECT_EQ(file_bytes(e.host_name), e.host_name + "\r\n" + e.short_name + "\r\n");
    }
    // Counts the entries by walking to the end iterator. An append that missed its file would have
    // created another and made the count larger than the list.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(files.size()))
        << "a file was made instead of opening one";
}

TEST_F(ChannelTest, AbsoluteNameFromTheRoot) {
    put_file("ABS.TXT", "from the root\r\n");
    // The full DOS path of the test folder, so the look-up has to start at the root instead of the
    // current folder. The last part is in lower case while the file is in capitals.
    const std::string name = dos::to_dos_path(dir()) + "\\abs.txt";
    open_file(name, 1, FileMode::Input);
    EXPECT_EQ(read_line(1), "from the root");
}

// ---- Open failures ------------------------------------------------------------------------

struct OpenErrorCase {
    const char* what;
    std::string name;
    // An int, wider than the valid range of 1 to 255, so that 0, 256 and -1 can be passed as they
    // are.
    int channel;
    FileMode mode;
    int error;
};

// Short forms that keep the rows of the tables below on one line.
constexpr FileMode kIn = FileMode::Input;
constexpr FileMode kOut = FileMode::Output;
constexpr FileMode kApp = FileMode::Append;

// The rows separate failures that are easily mixed up: a bad channel number or an empty name gives
// 52, a malformed name 64, a missing file in an existing folder 53, a missing folder 76, and a
// folder opened as a file 75. They count on the A.TXT and SUB that the test creates.
const OpenErrorCase kOpenErrors[] = {
    {"empty name", "", 1, kIn, 52},
    {"empty name, output", "", 1, kOut, 52},
    {"channel 0", "A.TXT", 0, kIn, 52},
    {"channel 256", "A.TXT", 256, kOut, 52},
    {"negative channel", "A.TXT", -1, kApp, 52},
    {"star", "*.TXT", 1, kIn, 64},
    {"question mark", "A?.TXT", 1, kOut, 64},
    {"name too long", "TOOLONGNAME.TXT", 1, kOut, 64},
    {"extension too long", "A.TEXT", 1, kIn, 64},
    {"blank in the name", "A B.TXT", 1, kOut, 64},
    {"two dots", "A.B.C", 1, kApp, 64},
    {"invalid folder part", "LONGFOLDERNAME\\A.TXT", 1, kIn, 64},
    {"drive D:", "D:A.TXT", 1, kIn, 68},
    {"drive D: with a path", "D:\\A.TXT", 1, kOut, 68},
    {"drive only", "C:", 1, kIn, 64},
    {"missing file for input", "MISSING.TXT", 1, kIn, 53},
    {"missing folder, input", "NOSUCH\\A.TXT", 1, kIn, 76},
    {"missing folder, output", "NOSUCH\\A.TXT", 1, kOut, 76},
    {"missing folder, append", "NOSUCH\\A.TXT", 1, kApp, 76},
    {"a file used as a folder", "A.TXT\\B.TXT", 1, kOut, 76},
    {"a folder opened for input", "SUB", 1, kIn, 75},
    {"a folder opened for output", "SUB", 1, kOut, 75},
    {"a folder opened for append", "SUB", 1, kApp, 75},
};

class OpenErrors : public ChannelTest, public ::testing::WithParamInterface<OpenErrorCase> {};

TEST_P(OpenErrors, RaiseTheirNumberAndLeaveTheChannelFree) {
    const OpenErrorCase& c = GetParam();
    // Known content, so that an output open which fails after truncating would be noticed: the row
    // with channel 256 names this very file for output.
    put_file("A.TXT", "keep\r\n");
    fs::create_directory(dir() / "SUB");
    EXPECT_EQ(raised([&] { open_file(c.name, c.channel, c.mode); }), c.error);
    EXPECT_EQ(file_bytes("A.TXT"), "keep\r\n");
    // Numbers outside this range can hold no channel, so there is nothing to open again for them.
    if (c.channel >= 1 && c.channel <= 255) {
        // The channel is free: an output open on it goes through.
        EXPECT_EQ(raised([&] { open_file("FREE.TXT", c.channel, FileMode::Output); }), 0);
        EXPECT_EQ(raised([&] { write_line(c.channel, "ok"); }), 0);
        close_all_files();
        EXPECT_EQ(file_bytes("FREE.TXT"), "ok\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, OpenErrors, ::testing::ValuesIn(kOpenErrors),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- One file on two channels --------------------------------------------------------------

struct TwiceCase {
    const char* what;
    std::string first;
    FileMode first_mode;
    std::string second;
    FileMode second_mode;
    // The number from the second open; 0 means both channels may be open together. The first open
    // must succeed in each row.
    int error;
};

// The rule depends on the order. A file open for input refuses a later output with 55, but a file
// open for output accepts a later input. The names are compared by the file they reach, so case,
// dot-dot and a detour through SUB make no difference.
const TwiceCase kTwiceCases[] = {
    {"output twice", "A.TXT", kOut, "A.TXT", kOut, 55},
    {"output twice, other case", "A.TXT", kOut, "a.txt", kOut, 55},
    {"output then append", "A.TXT", kOut, "A.TXT", kApp, 55},
    {"input then output", "A.TXT", kIn, "a.TXT", kOut, 55},
    {"output then input is allowed", "A.TXT", kOut, "A.TXT", kIn, 0},
    {"input twice is allowed", "A.TXT", kIn, "A.TXT", kIn, 0},
    {"through the folder's own path", "A.TXT", kOut, "..\\XYZ\\A.TXT", kOut, 55},
    {"long name and its alias", "LONGNA~1.TXT", kOut, "longna~1.txt", kApp, 55},
    {"with and without a path", "A.TXT", kApp, ".\\SUB\\..\\A.TXT", kOut, 55},
    {"two different files", "A.TXT", kOut, "B.TXT", kOut, 0},
};

class TwoChannels : public ChannelTest, public ::testing::WithParamInterface<TwiceCase> {};

TEST_P(TwoChannels, SameFileForWritingIsRefused) {
    const TwiceCase& c = GetParam();
    // The test folder seen under a plain short name, so that "..\XYZ" names it again.
    const fs::path work = dir() / "xyz";
    fs::create_directory(work);
    // Relative DOS names start from the current folder, so both opens look in xyz. Its parent has
    // a random name, which the table could not spell out.
    fs::current_path(work);
    std::ofstream(work / "A.TXT") << "A\r\n";
    std::ofstream(work / "Long Name.txt") << "L\r\n";
    fs::create_directory(work / "SUB");
    open_file(c.first, 1, c.first_mode);
    EXPECT_EQ(raised([&] { open_file(c.second, 2, c.second_mode); }), c.error);
    // The refused second open must leave the first channel in order, so closing whatever is open
    // raises nothing.
    EXPECT_EQ(raised([] { close_all_files(); }), 0);
    fs::current_path(dir());
}

INSTANTIATE_TEST_SUITE_P(Names, TwoChannels, ::testing::ValuesIn(kTwiceCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The channel is tested before the file: B.TXT does not exist, yet opening it for input gives 55
// and not 53, and the two writing modes must not have created it by the time they are refused.
TEST_F(ChannelTest, ChannelInUseGives55) {
    put_file("A.TXT", "");
    for (FileMode m : {kIn, kOut, kApp}) {
        open_file("A.TXT", 4, FileMode::Input);
        EXPECT_EQ(raised([&] { open_file("B.TXT", 4, m); }), 55);
        EXPECT_FALSE(fs::exists(dir() / "B.TXT"));
        // Frees channel 4 for the next round, whose first open would otherwise raise 55 outside
        // raised() and fail the test.
        close_files({4});
    }
}

// The sequence of a program that looks for a file and writes it when it is missing: after error 53
// the same channel number must be free for the output open.
TEST_F(ChannelTest, MissingInputFileLeavesChannelForOutput) {
    EXPECT_EQ(raised([] { open_file("FILE_ID.DIZ", 3, FileMode::Input); }), 53);
    open_file("FILE_ID.DIZ", 3, FileMode::Output);
    write_line(3, "B -Contains NO FILE_ID.DIZ");
    close_files({3});
    EXPECT_EQ(file_bytes("FILE_ID.DIZ"), "B -Contains NO FILE_ID.DIZ\r\n");
}

// ---- Calls on the wrong channel -------------------------------------------------------------

enum class Call { at_end, read_line, write_line };

struct ModeCase {
    const char* what;
    std::optional<FileMode> open_as;  // none: the channel is not open
    int channel;
    Call call;
    int error;
};

// Reading and asking for the end differ on a channel open for writing: read_line gives 62, the
// number for reading past the end, while at_end gives 54. On a channel that is not open, or a
// number out of range, the three calls agree on 52.
const ModeCase kModeCases[] = {
    {"at_end on output", kOut, 1, Call::at_end, 54},
    {"at_end on append", kApp, 1, Call::at_end, 54},
    {"read_line on output", kOut, 1, Call::read_line, 62},
    {"read_line on append", kApp, 1, Call::read_line, 62},
    {"write_line on input", kIn, 1, Call::write_line, 54},
    {"at_end, not open", std::nullopt, 2, Call::at_end, 52},
    {"read_line, not open", std::nullopt, 2, Call::read_line, 52},
    {"write_line, not open", std::nullopt, 2, Call::write_line, 52},
    {"at_end, channel 0", std::nullopt, 0, Call::at_end, 52},
    {"read_line, channel 256", std::nullopt, 256, Call::read_line, 52},
    {"write_line, channel -3", std::nullopt, -3, Call::write_line, 52},
};

class WrongChannel : public ChannelTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(WrongChannel, RaisesAndChangesNothing) {
    const ModeCase& c = GetParam();
    put_file("A.TXT", "A\r\n");
    // Rows without a mode skip the open, so the call meets a channel that is free or cannot exist.
    if (c.open_as) open_file("A.TXT", c.channel, *c.open_as);
    const int err = raised([&] {
        switch (c.call) {
            case Call::at_end:
                (void)at_end(c.channel);
                break;
            case Call::read_line:
                (void)read_line(c.channel);
                break;
            case Call::write_line:
                write_line(c.channel, "X");
                break;
        }
    });
    EXPECT_EQ(err, c.error);
    close_all_files();
    // An empty optional compares unequal to both modes, so rows without an open are passed over.
    // Output is left out because its open has already emptied A.TXT.
    if (c.open_as == kApp || c.open_as == kIn) {
        EXPECT_EQ(file_bytes("A.TXT"), "A\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, WrongChannel, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ChannelTest, ClosingWhatIsNotOpenDoesNothing) {
    EXPECT_EQ(raised([] { close_files({1}); }), 0);
    // Closing is more lenient than opening: 0, 256 and -1 give 52 in an open but are passed over
    // here.
    EXPECT_EQ(raised([] { close_files({0, 7, 255, 256, -1}); }), 0);
    EXPECT_EQ(raised([] { close_all_files(); }), 0);
    open_file("A.TXT", 2, FileMode::Output);
    write_line(2, "x");
    // Channel 2 stands twice, so its second close meets a free channel, and the unopened 1 ahead
    // of it must not stop the list before it is reached.
    close_files({1, 2, 2, 3});
    EXPECT_EQ(file_bytes("A.TXT"), "x\r\n");
    EXPECT_EQ(raised([] { write_line(2, "y"); }), 52);  // closed: the channel is free again
}

// ---- Symbolic links -------------------------------------------------------------------------

struct LinkCase {
    const char* what;
    FileMode mode;
    // When set, the target file is not created, so the link points at nothing.
    bool dangling;
    int error;
};

// Writing through a link is refused whether or not its target exists; reading through one is
// allowed.
const LinkCase kLinkCases[] = {
    {"output through a link", kOut, false, 75},
    {"append through a link", kApp, false, 75},
    {"output through a dangling link", kOut, true, 75},
    {"append through a dangling link", kApp, true, 75},
    {"input follows a link", kIn, false, 0},
};

class Links : public ChannelTest, public ::testing::WithParamInterface<LinkCase> {};

// Three things have to hold after a refusal: a missing target was not created, an existing one was
// not truncated, and the link is still a link and not replaced by a plain file.
TEST_P(Links, AreNeverWrittenThrough) {
    const LinkCase& c = GetParam();
    fs::create_directory(dir() / "private");
    const fs::path target = dir() / "private" / "precious.txt";
    if (!c.dangling) std::ofstream(target, std::ios::binary) << "precious\r\n";
    fs::create_symlink(target, dir() / "TARNEL2.SEQ");
    EXPECT_EQ(raised([&] { open_file("TARNEL2.SEQ", 1, c.mode); }), c.error);
    if (c.error == 0) {
        EXPECT_EQ(read_line(1), "precious");
        close_all_files();
    }
    if (c.dangling) {
        EXPECT_FALSE(fs::exists(target)) << "the link's target was created";
    } else {
        EXPECT_EQ(file_bytes("private/precious.txt"), "precious\r\n");
    }
    EXPECT_TRUE(fs::is_symlink(dir() / "TARNEL2.SEQ"));
}

INSTANTIATE_TEST_SUITE_P(Planted, Links, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- The real thing: a full device, a read-only disk, a small disk -------------------------

TEST_F(ChannelTest, FullDeviceGives61) {
    // lstat looks at the name itself. If /dev/full were a link, the output open would be refused
    // with 75 and the test would not reach the full device.
    struct stat st {};
    if (::lstat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
        GTEST_SKIP() << "/dev/full is missing or a link here";
    open_file("C:\\DEV\\FULL", 1, FileMode::Output);
    // Goes into the buffer and so raises nothing yet; the device first refuses when the close
    // writes the buffer out.
    write_line(1, "no room");
    EXPECT_EQ(raised([] { close_files({1}); }), 61);
    // The channel stays open after the failed close, so this write is accepted. TearDown abandons
    // it at the end.
    EXPECT_EQ(raised([] { write_line(1, "still open"); }), 0) << "a failed write closes nothing";
}

// A tmpfs mounted inside the test folder, unmounted at the end.
class Mounted {
  public:
    Mounted(const fs::path& where, const char* options) : where_(where) {
        fs::create_directory(where_);
        // errno is kept at once, before another call can change it. The constructor does not throw
        // on a refused mount: the caller must look at error() and skip.
        if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, options) != 0) error_ = errno;
    }
    // Runs when the test body ends, before TearDown removes the folder. MNT_DETACH lets the
    // unmount go through even if a channel still has a file open there; nothing is unmounted when
    // the mount failed.
    ~Mounted() {
        if (error_ == 0) ::umount2(where_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    int error() const { return error_; }
    // Changes the existing mount, so files written before stay readable. On failure errno is left
    // for the caller's message.
    bool make_read_only() const {
        return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
    }

  private:
    fs::path where_;
    int error_ = 0;
};

TEST_F(ChannelTest, ReadOnlyDiskGives70) {
    Mounted ro(dir() / "RO", "size=64k");
    if (ro.error() != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(ro.error());
    // The temporary stream closes at the end of the statement. The file has to exist before the
    // remount, which the kernel refuses while a file is open for writing.
    std::ofstream(dir() / "RO" / "OLD.TXT") << "old\r\n";
    ASSERT_TRUE(ro.make_read_only()) << std::strerror(errno);
    const struct {
        const char* name;
        FileMode mode;
        int error;
    } cases[] = {
        {"RO\\OLD.TXT", kOut, 70}, {"RO\\OLD.TXT", kApp, 70}, {"RO\\NEW.TXT", kOut, 70},
        {"RO\\NEW.TXT", kApp, 70}, {"RO\\OLD.TXT", kIn, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raised([&] { open_file(c.name, 1, c.mode); }), c.error);
        // Frees channel 1 for the next row; after a refused open there is nothing to close.
        close_all_files();
    }
    EXPECT_EQ(file_bytes("RO/OLD.TXT"), "old\r\n");
}

// Permissions refuse: a folder without write permission takes no new file, a read-only file
// is not written. Root passes by permissions, so there the read-only disk above stands in.
TEST_F(ChannelTest, PermissionsRefuseWithAccessError) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores permissions; see ReadOnlyDiskGives70";
    fs::create_directory(dir() / "LOCKED");
    std::ofstream(dir() / "LOCKED" / "OLD.TXT") << "old\r\n";
    std::ofstream(dir() / "RO.TXT") << "ro\r\n";
    fs::permissions(dir() / "RO.TXT", fs::perms::owner_read);
    // Set last, once OLD.TXT is inside. Read and execute still let names be looked up, so the
    // existing file opens for append, while creating NEW.TXT is refused.
    fs::permissions(dir() / "LOCKED", fs::perms::owner_read | fs::perms::owner_exec);
    const struct {
        const char* name;
        FileMode mode;
        int error;
    } cases[] = {
        {"LOCKED\\NEW.TXT", kOut, 75},
        {"LOCKED\\NEW.TXT", kApp, 75},
        {"RO.TXT", kOut, 75},
        {"RO.TXT", kApp, 75},
        {"RO.TXT", kIn, 0},
        {"LOCKED\\OLD.TXT", kApp, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raised([&] { open_file(c.name, 1, c.mode); }), c.error);
        close_all_files();
    }
    EXPECT_FALSE(fs::exists(dir() / "LOCKED" / "NEW.TXT"));
    EXPECT_EQ(file_bytes("RO.TXT"), "ro\r\n");
    // Gives the write permission back so that TearDown can delete the file inside.
    fs::permissions(dir() / "LOCKED", fs::perms::owner_all);
}

TEST_F(ChannelTest, SmallDiskFillsUpWith61) {
    Mounted small(dir() / "SMALL", "size=64k");
    if (small.error() != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(small.error());
    open_file("SMALL\\BIG.TXT", 1, FileMode::Output);
    int err = 0;
    // A line is 98 + 2 = 100 bytes, so 2000 rounds offer 200,000 bytes to a disk of 65,536. The
    // loop ends at the first error.
    for (int i = 0; i < 2000 && err == 0; ++i) err = raised([] { write_line(1, s(98, 'f')); });
    // The last full buffer might fit and the rest fail, in which case the error comes with the
    // close.
    if (err == 0) err = raised([] { close_files({1}); });
    EXPECT_EQ(err, 61);
    // What the disk took is whole lines' worth of bytes, in order, and nothing else.
    const std::string on_disk = file_bytes("SMALL/BIG.TXT");
    EXPECT_GT(on_disk.size(), 0u);
    // The channel writes its buffer out in 512-byte blocks, so a disk that fills up is left with a
    // multiple of that size.
    EXPECT_EQ(on_disk.size() % 512, 0u);
    // Drops the channel and its unwritten bytes while the disk is still mounted, ahead of the
    // unmount in small's destructor.
    kelpot::abandon_all_files();
}

}  // namespace
}  // namespace hosttest
