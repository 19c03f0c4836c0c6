// SPDX-License-Identifier: MIT
#include "extract.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "member_names.hpp"
#include "place.hpp"
#include "text/ascii.hpp"
#include "zipcore/decoders.hpp"

namespace pkunzip {

namespace {

using zipcore::Entry;
using zipcore::Errc;

std::string reason_for(const Entry& e, const zipcore::Error& err) {
    if (err.code() == Errc::unsupported_method)
        return "compression method " + std::to_string(e.method) + " not supported";
    return err.what();
}

}  // namespace

void Extractor::member(const Entry& e) {
    const std::string shown = text::ascii_upper(e.file_name());
    try {
        if (!usable_name(shown)) zipcore::fail(Errc::bad_name);
        if (e.encrypted()) zipcore::fail(Errc::encrypted);
        if (!zipcore::method_supported(e.method)) zipcore::fail(Errc::unsupported_method);
        if (options_.mode == Mode::test)
            test(e, shown);
        else if (options_.mode == Mode::console)
            to_console(e);
        else
            extract(e, shown);
    } catch (const zipcore::Error& err) {
        report_.say(shown, reason_for(e, err));
        report_.note(status_for(err.code()));
    } catch (const std::bad_alloc&) {
        report_.say(shown, zipcore::message(Errc::too_much_memory));
        report_.note(kUnsupported);
    }
}

void Extractor::test(const Entry& e, const std::string& shown) {
    zipcore::FileInput in(archive_.fd(), archive_.data_offset(e), e.compressed_size);
    zipcore::NullSink null;
    zipcore::CheckedSink check(null, e.size, e.crc);
    zipcore::decode(e.method, e.flags, in, check, e.size);
    check.finish();
    report_.out(" Testing: " + printable(shown) + "  OK\r\n");
}

void Extractor::to_console(const Entry& e) {
    zipcore::FileInput in(archive_.fd(), archive_.data_offset(e), e.compressed_size);
    ReportSink out(report_);
    zipcore::CheckedSink check(out, e.size, e.crc);
    zipcore::decode(e.method, e.flags, in, check, e.size);
    check.finish();
}

void Extractor::extract(const Entry& e, const std::string& shown) {
    if (options_.file_limit != 0 && e.size > options_.file_limit) throw PastFileLimit{};
    const std::string target = target_for(cp437_to_host(shown), options_.search);
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            report_.say(shown, "a folder of that name is in the way");
            report_.note(kWriteError);
            return;
        }
        if (!options_.overwrite) {
            auto from = written_from_.find(target);
            if (from == written_from_.end())
                report_.say(shown, "exists, skipped (use -o to overwrite)");
            else
                report_.say(shown, "exists (extracted from " + printable(from->second) + "), " +
                                       printable(e.name) + " skipped (use -o to overwrite)");
            report_.note(kSkipped);
            return;
        }
    }
    const std::uint64_t at = archive_.data_offset(e);
    TempFile file;
    file.reserve(e.size);
    zipcore::FileInput in(archive_.fd(), at, e.compressed_size);
    zipcore::CheckedSink check(file, e.size, e.crc);
    zipcore::decode(e.method, e.flags, in, check, e.size);
    check.finish();
    file.stamp(e.dos_date, e.dos_time);
    file.close();
    if (const int err = file.place(target, options_.overwrite); err == EEXIST) {
        report_.say(shown, "exists, skipped (use -o to overwrite)");
        report_.note(kSkipped);
        return;
    } else if (err != 0) {
        zipcore::fail(Errc::place_failed, err);
    }
    written_from_[target] = e.name;
    report_.out(" Extracting: " + printable(shown) + "\r\n");
}

}  // namespace pkunzip
