// SPDX-License-Identifier: MIT
// The built-in commands DIR, DEL/ERASE, REN/RENAME, TYPE and MORE over the 8.3 view.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command/interpreter.hpp"
#include "dos/names.hpp"
#include "posix/file.hpp"
#include "posix/io.hpp"
#include "text/ascii.hpp"

namespace command {
namespace {

// Each command takes the shared Context and its argument list, answers through ctx.say and returns
// 0 or 1. DIR and DEL cut their argument into a host folder and a pattern with resolve_target,
// while REN and TYPE hand a whole path to dos::to_host_path. Patterns are matched against an
// entry's short name, but system calls need its host name, so the two must not be swapped. TYPE
// and MORE copy text up to the first 1Ah byte.
constexpr char kEof = 0x1A;  // Ctrl+Z ends a DOS text file

std::string with_commas(std::uint64_t v) {
    std::string digits = std::to_string(v);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits from it to the end are a multiple of three:
        // 1234567 has seven, so commas fall before indexes 1 and 4, giving 1,234,567. The test for
        // index 0 keeps 123456 from starting with one.
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Text as wide as the column or wider comes back whole, so a large number pushes the row out
// rather than losing digits.
std::string right(std::string_view s, size_t width) {
    return s.size() >= width ? std::string(s) : std::string(width - s.size(), ' ') + std::string(s);
}

std::string left(std::string_view s, size_t width) {
    return s.size() >= width ? std::string(s) : std::string(s) + std::string(width - s.size(), ' ');
}

// A command argument "[drive:][path]pattern" split into the host folder and the pattern.
struct Target {
    std::filesystem::path dir;
    std::string pattern;
};

// False (with the message said) when the folder part does not resolve.
bool resolve_target(Context& ctx, std::string_view arg, Target& t) {
    // The cut is at the last separator or colon: "C:\WORK\*.TXT" is cut at index 7, so "C:\WORK\."
    // is resolved as the folder and "*.TXT" is the pattern. Without a separator the folder stays
    // ctx.cwd.
    size_t cut = arg.find_last_of("\\/:");
    t.dir = ctx.cwd;
    t.pattern = std::string(arg);
    if (cut != std::string_view::npos) {
        // "X\." names the folder X itself, "C:." the current folder, "C:\." the root.
        dos::HostPath hp = dos::to_host_path(std::string(arg.substr(0, cut + 1)) + ".", ctx.cwd,
                                             false, ctx.search);
        if (hp.status == dos::PathStatus::other_drive) {
            ctx.say(Msg::invalid_drive);
            return false;
        }
        // A path that is found but is a file is refused too, because the pattern has to be applied
        // inside a folder.
        if (hp.status != dos::PathStatus::found || !hp.is_dir) {
            ctx.say(Msg::path_not_found);
            return false;
        }
        t.dir = hp.host;
        t.pattern = std::string(arg.substr(cut + 1));
    }
    // An empty argument or one ending in a separator means every file. It also ensures that the
    // pattern is never empty, which cmd_dir needs for its front() call.
    if (t.pattern.empty()) t.pattern = "*.*";
    return true;
}

// A filesystem error becomes a message and an empty result, so callers only have to return 1.
std::optional<dos::DirView> read_view(Context& ctx, const std::filesystem::path& dir) {
    try {
        return dos::DirView::read(dir);
    } catch (const std::filesystem::filesystem_error&) {
        ctx.say(Msg::path_not_found);
        return std::nullopt;
    }
}

// A pattern naming a folder of the view stands for all files in it.
void descend_into_folder(const dos::DirView& view, Target& t) {
    // Only t changes here, not the view: after a descent the caller must read the new folder
    // before listing it.
    if (dos::has_wildcard(t.pattern)) return;
    if (const dos::DirEntry* e = view.find(t.pattern); e != nullptr && e->is_dir && !e->hidden) {
        t.dir = view.path() / e->host_name;
        t.pattern = "*.*";
    }
}

bool too_many(Context& ctx, const std::vector<std::string>& args, size_t allowed) {
    if (args.size() <= allowed) return false;
    // The message names the first argument beyond the limit; the size check above makes that index
    // valid.
    ctx.say(Msg::too_many_parameters, args[allowed]);
    return true;
}

bool is_switch(const std::string& a) { return !a.empty() && a[0] == '/'; }

}  // namespace

int cmd_dir(Context& ctx, const std::vector<std::string>& args) {
    // Switches are looked for in all arguments before the count is checked, so "DIR A B /W"
    // complains about /W and not about B.
    for (const auto& a : args) {
        if (is_switch(a)) {
            ctx.say(Msg::invalid_switch, a);
            return 1;
        }
    }
    if (too_many(ctx, args, 1)) return 1;
    Target t;
    if (!resolve_target(ctx, args.empty() ? "*.*" : args[0], t)) return 1;
    auto view = read_view(ctx, t.dir);
    if (!view) return 1;
    // The comma operator runs the descent first; the folder is then read again only if t.dir no
    // longer matches the view.
    if (descend_into_folder(*view, t), t.dir != view->path()) {
        view = read_view(ctx, t.dir);
        if (!view) return 1;
    }
    // As on DOS, "DIR NAME" lists NAME.* and "DIR .EXT" lists *.EXT.
    if (t.pattern.front() == '.') t.pattern.insert(0, "*");
    // "README" becomes "README.*", while "*.EXT" already has its dot. This has to follow the
    // descent, since a pattern widened with a wildcard would no longer be taken for a folder's
    // name.
    if (t.pattern.find('.') == std::string::npos) t.pattern += ".*";

    struct statvfs vfs {};
    // A failure here does not stop the listing: the serial number and the free space are then
    // shown as zero.
    bool have_vfs = ::statvfs(t.dir.c_str(), &vfs) == 0;
    std::uint64_t fsid = have_vfs ? static_cast<std::uint64_t>(vfs.f_fsid) : 0;
    // The two halves of the 64-bit id are folded into 32 bits: 0000000112345678h gives 12345679h,
    // shown as 1234-5679.
    auto serial = static_cast<std::uint32_t>(fsid ^ (fsid >> 32));
    char serial_text[16];
    std::snprintf(serial_text, sizeof serial_text, "%04X-%04X", serial >> 16, serial & 0xFFFFu);

    ctx.out.line();
    ctx.say(Msg::no_label);
    ctx.say(Msg::serial_number, serial_text);
    ctx.say(Msg::directory_of, dos::to_dos_path(t.dir));
    ctx.out.line();

    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    for (const dos::DirEntry& e : view->entries()) {
        if (e.hidden || !dos::wildcard_match(t.pattern, e.short_name)) continue;
        std::filesystem::path p = t.dir / e.host_name;
        struct stat st {};
        // stat follows a link to give its target's size and time; for a dangling link lstat
        // describes the link itself. An entry deleted since the view was read fails both and is
        // neither listed nor counted.
        if (::stat(p.c_str(), &st) != 0 && ::lstat(p.c_str(), &st) != 0) continue;
        auto dot = e.short_name.find('.');
        std::string name = e.short_name.substr(0, dot);
        std::string ext = dot == std::string::npos ? "" : e.short_name.substr(dot + 1);
        std::string row = left(name, 8) + " " + left(ext, 3) + " ";
        if (e.is_dir) {
            row += left("<DIR>", 13);
        } else {
            row += right(with_commas(static_cast<std::uint64_t>(st.st_size)), 13);
            bytes += static_cast<std::uint64_t>(st.st_size);
        }
        struct tm tm {};
        time_t mt = st.st_mtime;
        ::localtime_r(&mt, &tm);
        // Hours 0 and 12 both show as 12, told apart by the letter: 00:05 is 12:05a, 12:05 is
        // 12:05p and 13:05 is 1:05p.
        int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
        char when[40];
        // tm_mon counts from 0 and tm_year from 1900, so a year held as 124 prints as 24.
        std::snprintf(when, sizeof when, " %02d-%02d-%02d  %2d:%02d%c", tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_year % 100, hour, tm.tm_min, tm.tm_hour < 12 ? 'a' : 'p');
        row += when;
        ctx.out.line(row);
        // Folders count here as well, though they add nothing to the byte total.
        ++count;
    }
    // DOS writes "File not found" into the listing itself, where a reader of the listing
    // would take it for a file name; here the listing keeps its shape and the message goes
    // to the console.
    if (count == 0) ctx.say(Msg::file_not_found);
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize; both are widened
    // first so that the product is made in 64 bits.
    std::uint64_t free_bytes = have_vfs ? static_cast<std::uint64_t>(vfs.f_bavail) *
                                              static_cast<std::uint64_t>(vfs.f_frsize)
                                        : 0;
    ctx.out.put(right(std::to_string(count), 9));
    ctx.say(Msg::files_word,
            right(with_commas(bytes), 15) + std::string(message(Msg::bytes_word).text));
    ctx.out.put(right(with_commas(free_bytes), 32));
    ctx.say(Msg::bytes_free);
    return 0;
}

// Judges by the argument's text alone whether cmd_del can come to its question, so it is also true
// for a folder that later fails to resolve. Its cutting and its "*.*" default must stay in step
// with resolve_target.
bool del_asks(const std::vector<std::string>& args) {
    if (args.size() != 1) return false;  // only a message
    // The pattern as resolve_target cuts it from the argument.
    const std::string& arg = args[0];
    const size_t cut = arg.find_last_of("\\/:");
    std::string pattern = cut == std::string::npos ? arg : arg.substr(cut + 1);
    if (pattern.empty()) pattern = "*.*";
    return dos::wildcard_matches_all(pattern);
}

int cmd_del(Context& ctx, const std::vector<std::string>& args) {
    if (args.empty()) {
        ctx.say(Msg::required_parameter);
        return 1;
    }
    if (too_many(ctx, args, 1)) return 1;
    Target t;
    if (!resolve_target(ctx, args[0], t)) return 1;
    if (!dos::has_wildcard(t.pattern)) {
        // One named file: found without reading the whole folder (kelpot deletes one file
        // per archive in folders of thousands).
        std::optional<dos::DirEntry> e;
        try {
            e = dos::DirView::lookup(t.dir, t.pattern, ctx.search);
        } catch (const std::filesystem::filesystem_error&) {
            ctx.say(Msg::path_not_found);
            return 1;
        }
        if (e && !e->hidden && !e->is_dir) {
            // ENOENT is not reported: the file is already gone, which is what was asked.
            if (::unlink((t.dir / e->host_name).c_str()) != 0 && errno != ENOENT)
                ctx.say(Msg::access_denied, " - " + e->short_name);
            return 0;
        }
        // A hidden entry is answered as if it did not exist.
        if (!e || e->hidden) {
            ctx.say(Msg::file_not_found);
            return 0;
        }
        // A folder named without wildcards: nothing in it is deleted. Emptying a folder
        // takes "NAME\*.*", so that a folder standing where a file was expected (a user's
        // folder named like a work file) never loses its contents to a plain "DEL NAME".
        ctx.say(Msg::access_denied, " - " + e->short_name);
        return 1;
    }
    // The view is read before the question, so a file created while the user decides is not in it
    // and is not deleted.
    auto view = read_view(ctx, t.dir);
    if (!view) return 1;
    if (dos::wildcard_matches_all(t.pattern)) {
        ctx.say(Msg::all_files_deleted);
        ctx.err.put(message(Msg::are_you_sure).text);
        // Both streams are flushed before waiting, or the question could still sit in a buffer
        // while a key is awaited.
        ctx.out.flush();
        ctx.err.flush();
        // The argument true asks for keys typed ahead to be discarded, so that an early "y" does
        // not confirm the deletion; the terminal console ignores it when keys come from a script.
        std::optional<char> key = ctx.console.read_key(true);
        // The terminal does not echo while a key is read, so it is shown here, control characters
        // excepted. The cast keeps bytes from 80h up printable where char is signed.
        if (key && static_cast<unsigned char>(*key) >= 0x20 && *key != 0x7F) ctx.err.put(*key);
        ctx.err.line();
        ctx.err.flush();
        // No key at all, as when there is no console or its input has ended, counts as a no.
        if (!key || (*key != 'y' && *key != 'Y')) return 0;
    }
    bool any = false;
    for (const dos::DirEntry& e : view->entries()) {
        if (e.hidden || e.is_dir || !dos::wildcard_match(t.pattern, e.short_name)) continue;
        // Set by a match, not by a successful deletion, so a refused file gets its own message
        // without "not found" after it.
        any = true;
        // unlink removes a link itself, never what it points to.
        if (::unlink((t.dir / e.host_name).c_str()) != 0 && errno != ENOENT)
            ctx.say(Msg::access_denied, " - " + e.short_name);
    }
    if (!any) ctx.say(Msg::file_not_found);
    return 0;
}

int cmd_ren(Context& ctx, const std::vector<std::string>& args) {
    auto fail = [&ctx] {
        ctx.say(Msg::duplicate_or_not_found);
        return 1;
    };
    if (args.size() != 2) return fail();
    const std::string& from = args[0];
    const std::string& to = args[1];
    if (dos::has_wildcard(from) || dos::has_wildcard(to) || !dos::is_valid_short_name(to))
        return fail();
    dos::HostPath src = dos::to_host_path(from, ctx.cwd, false, ctx.search);
    if (src.status != dos::PathStatus::found || src.is_dir) return fail();
    // The new name is both checked and created in the source's own folder, whatever the current
    // one is.
    std::filesystem::path dir = src.host.parent_path();
    try {
        // The look-up goes by DOS names, so it can find a clash with a host name spelled
        // differently, which the rename below would not notice.
        if (dos::DirView::lookup(dir, to, ctx.search)) return fail();
    } catch (const std::filesystem::filesystem_error&) {
        ctx.say(Msg::path_not_found);
        return 1;
    }
    std::filesystem::path dst = dir / text::ascii_upper(to);
    // Never replaces an existing file, even one created since the folder was read.
    const int err = posix::rename_noreplace(src.host.c_str(), dst.c_str());
    if (err == 0) return 0;
    if (err == EACCES || err == EPERM || err == EROFS) {
        ctx.say(Msg::access_denied);
        return 1;
    }
    // Other errors, such as a target that has appeared or a source that has vanished meanwhile,
    // share the duplicate-or-not-found message.
    return fail();
}

int cmd_type(Context& ctx, const std::vector<std::string>& args) {
    if (args.empty()) {
        ctx.say(Msg::required_parameter);
        return 1;
    }
    if (too_many(ctx, args, 1)) return 1;
    const std::string& name = args[0];
    if (dos::has_wildcard(name)) {
        ctx.say(Msg::invalid_filename);
        return 1;
    }
    dos::HostPath hp = dos::to_host_path(name, ctx.cwd, false, ctx.search);
    if (hp.status == dos::PathStatus::other_drive) {
        ctx.say(Msg::invalid_drive);
        return 1;
    }
    if (hp.status == dos::PathStatus::path_not_found) {
        ctx.say(Msg::path_not_found);
        return 1;
    }
    // A folder named here is reported as a file not found.
    if (hp.status != dos::PathStatus::found || hp.is_dir) {
        ctx.say(Msg::file_not_found_named, text::ascii_upper(name));
        return 1;
    }
    // Not blocking on a FIFO planted under a text file's name.
    const posix::RegularFile f = posix::open_regular(hp.host.c_str(), O_RDONLY | O_NONBLOCK);
    if (!f) {
        // Something other than a regular file is reported as access denied, and that message
        // carries no name.
        const bool denied = f.not_regular || f.error == EACCES;
        ctx.say(denied ? Msg::access_denied : Msg::file_not_found_named,
                denied ? std::string() : text::ascii_upper(name));
        return 1;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = posix::read_some(f.fd.get(), buf, sizeof buf);
        // End of file and a read error both end the copy, and the command returns 0 either way.
        if (n <= 0) break;
        std::string_view chunk(buf, static_cast<size_t>(n));
        size_t eof = chunk.find(kEof);
        // Without a 1Ah byte eof is npos and the whole chunk goes out; otherwise the text before
        // it does, and reading stops.
        ctx.out.put(chunk.substr(0, eof));
        if (eof != std::string_view::npos) break;
    }
    return 0;
}

// Follows the cursor on an 80-column screen only to decide where to pause; the text itself goes
// out unchanged, in slices between prompts.
void more_pages(std::string_view input, Out& out, Out& err, const Console& console) {
    constexpr int kRows = 24;
    constexpr int kColumns = 80;
    out.put("\r\n");
    int rows = 0;
    int col = 0;
    // Without a console the text is copied through with no pauses.
    bool asking = console.available();
    size_t start = 0;  // first byte not yet handed to out
    for (size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        if (c == kEof) {
            // Shortening the view keeps the 1Ah byte and what follows out of the final put.
            input = input.substr(0, i);
            break;
        }
        // Tested before the next character is counted, so the prompt comes only when more text
        // follows: input of exactly 24 short lines ends without one.
        if (rows >= kRows && asking) {
            out.put(input.substr(start, i - start));
            start = i;
            out.flush();
            err.put(message(Msg::more_prompt).text);
            err.flush();
            if (!console.read_key(true)) asking = false;  // the console went away: copy the rest
            err.put("\r\n\r\n");
            err.flush();
            rows = 0;
        }
        switch (c) {
            case '\n':
                // LF moves down and leaves the column alone; only CR brings it back to 0.
                ++rows;
                break;
            case '\r':
                col = 0;
                break;
            case '\b':
                if (col > 0) --col;
                break;
            case '\a':
                break;
            case '\t':
                // Moves to the next multiple of 8: column 3 goes to 8 and 8 to 16. From 72 on it
                // reaches 80 and wraps below.
                col = (col / 8 + 1) * 8;
                break;
            default:
                ++col;
                break;
        }
        // The row is counted as soon as its 80th column is filled, so a line of exactly 80
        // characters with its CR LF takes two rows.
        if (col >= kColumns) {
            ++rows;
            col = 0;
        }
    }
    out.put(input.substr(start));
}

int cmd_more(Context& ctx, const std::vector<std::string>& args) {
    if (!args.empty()) {
        // An empty first argument is fine here: index 0 of an empty std::string reads as NUL,
        // which leads to the too-many-parameters message.
        ctx.say(args[0][0] == '/' ? Msg::invalid_switch : Msg::too_many_parameters, args[0]);
        return 1;
    }
    std::string input;
    char buf[65536];
    for (;;) {
        ssize_t n = posix::read_some(ctx.in_fd, buf, sizeof buf);
        if (n <= 0) break;
        input.append(buf, static_cast<size_t>(n));
        // Stops reading once the end mark has arrived, so a writer that stays open is not waited
        // for; more_pages cuts off the bytes behind the mark.
        if (std::string_view(buf, static_cast<size_t>(n)).find(kEof) != std::string_view::npos)
            break;
    }
    more_pages(input, ctx.out, ctx.err, ctx.console);
    return 0;
}

}  // namespace command
