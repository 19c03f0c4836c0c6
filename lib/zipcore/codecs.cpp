// SPDX-License-Identifier: MIT
// The methods handed to the Debian libraries (zlib, libbz2, liblzma, libzstd), the table of
// methods and the checks every member's output goes through.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>

#include "posix/io.hpp"
#include "zipcore/decoders.hpp"

namespace zipcore {

namespace {

// Size of the output block that each library-backed decoder below keeps on its stack and hands to
// the sink whenever a library call returns.
constexpr std::size_t kOutChunk = 1 << 16;
// Largest window or dictionary a modern-method member may ask for. Old methods need 64 KB;
// a bigger member compressed with a big dictionary needs its dictionary, up to this much.
constexpr std::uint64_t kMemLimit = std::uint64_t{256} << 20;

}  // namespace

// The buffer is never larger than the member itself, so a 100-byte member allocates 100 bytes and
// a 1 MB one 65536. A length of zero gives an empty buffer, which next() never touches.
FileInput::FileInput(int fd, std::uint64_t offset, std::uint64_t length)
    : fd_(fd), offset_(offset), left_(length), buf_(length < (1 << 16) ? length : (1 << 16)) {}

// Returns the next piece of the member's compressed bytes; an empty span means all of them have
// been handed out. The span points into buf_, which the following call overwrites, so a caller
// must use up one piece before asking for another.
std::span<const std::uint8_t> FileInput::next() {
    if (left_ == 0) return {};
    std::size_t want = left_ < buf_.size() ? static_cast<std::size_t>(left_) : buf_.size();
    // Reading at an explicit offset leaves the descriptor's own file position out of it.
    const posix::Transfer t = posix::pread_all(fd_, buf_.data(), want, static_cast<off_t>(offset_));
    if (!t.ok()) fail(Errc::read_error, t.error);
    // The member still has bytes to come but the file has ended. Returning an empty span here
    // would look like a normal end of input. A short but nonzero read is fine: the counters move
    // by what arrived and the next call carries on.
    if (t.done == 0) fail(Errc::data_out_of_range);
    offset_ += t.done;
    left_ -= t.done;
    return std::span<const std::uint8_t>(buf_.data(), t.done);
}

void CheckedSink::write(const std::uint8_t* data, std::size_t n) {
    // written_ never exceeds size_, so the subtraction cannot wrap. The test comes before any
    // output, so a block that would overrun the declared size is refused whole and out_ never
    // receives more than size_ bytes.
    if (n > size_ - written_) fail(Errc::too_long);
    written_ += n;
    // zlib's crc32 takes a 32-bit length.
    while (n > 0) {
        uInt part = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
        // The CRC is carried from call to call, so it does not depend on how a decoder cuts up its
        // output. It can be judged only in finish(), by which time the bytes have already gone to
        // out_.
        running_ = static_cast<std::uint32_t>(::crc32(running_, data, part));
        out_.write(data, part);
        data += part;
        n -= part;
    }
}

// To be called once the decoder has returned. The length is compared first, so a member that stops
// early is reported as too short rather than as a CRC error.
void CheckedSink::finish() const {
    if (written_ != size_) fail(Errc::too_short);
    if (running_ != crc_) fail(Errc::crc_error);
}

namespace {

// Every method a listing names, with its decoder; the general purpose flags tell Implode its
// window and trees and LZMA its end marker.
constexpr MethodInfo kMethods[] = {
    {kStored, "Stored",
     [](Input& in, Sink& out, std::uint64_t, std::uint16_t) { copy_stored(in, out); }},
    {kShrunk, "Shrunk",
     [](Input& in, Sink& out, std::uint64_t size, std::uint16_t) { unshrink(in, out, size); }},
    {kReduced1, "Reduce1",
     [](Input& in, Sink& out, std::uint64_t size, std::uint16_t) { unreduce(in, out, size, 1); }},
    {kReduced2, "Reduce2",
     [](Input& in, Sink& out, std::uint64_t size, std::uint16_t) { unreduce(in, out, size, 2); }},
    {kReduced3, "Reduce3",
     [](Input& in, Sink& out, std::uint64_t size, std::uint16_t) { unreduce(in, out, size, 3); }},
    {kReduced4, "Reduce4",
     [](Input& in, Sink& out, std::uint64_t size, std::uint16_t) { unreduce(in, out, size, 4); }},
    {kImploded, "Imploded",
     [](Input& in, Sink& out, std::uint64_t size, std::uint16_t flags) {
         explode(in, out, size, (flags & gpflag::kImplodeLargeWindow) != 0,
                 (flags & gpflag::kImplodeLiteralTree) != 0);
     }},
    {kDeflated, "Deflated",
     [](Input& in, Sink& out, std::uint64_t, std::uint16_t) { inflate_zlib(in, out); }},
    {kDeflate64, "Deflat64",
     [](Input& in, Sink& out, std::uint64_t, std::uint16_t) { inflate(in, out, true); }},
    {kBzip2, "BZip2", [](Input& in, Sink& out, std::uint64_t, std::uint16_t) { bunzip2(in, out); }},
    {kLzma, "LZMA",
     [](Input& in, Sink& out, std::uint64_t size, std::uint16_t flags) {
         unlzma(in, out, size, (flags & gpflag::kLzmaEndMarker) != 0);
     }},
    {kZstd, "Zstd", [](Input& in, Sink& out, std::uint64_t, std::uint16_t) { unzstd(in, out); }},
    {kXz, "XZ", [](Input& in, Sink& out, std::uint64_t, std::uint16_t) { unxz(in, out); }},
    {kAes, "AES", nullptr},  // the method number of AES encryption: named, never decoded
};

}  // namespace

// Gives a pointer into the static table, or null for a number that is not in it. A found entry may
// still have a null decoder, so callers must test both before decoding.
const MethodInfo* find_method(std::uint16_t number) {
    for (const MethodInfo& m : kMethods)
        if (m.number == number) return &m;
    return nullptr;
}

const char* method_name(std::uint16_t number) {
    const MethodInfo* m = find_method(number);
    return m ? m->name : "Unknown";
}

bool method_supported(std::uint16_t number) {
    const MethodInfo* m = find_method(number);
    return m && m->decode;
}

// Runs the table's decoder for the method. The declared size goes to every one, but several ignore
// it and leave the length to the sink.
void decode(std::uint16_t method, std::uint16_t flags, Input& in, Sink& out, std::uint64_t size) {
    const MethodInfo* m = find_method(method);
    if (!m || !m->decode) fail(Errc::unsupported_method);
    m->decode(in, out, size, flags);
}

void copy_stored(Input& in, Sink& out) {
    for (auto s = in.next(); !s.empty(); s = in.next()) out.write(s.data(), s.size());
}

void inflate_zlib(Input& in, Sink& out) {
    z_stream z{};
    // Negative window bits select raw deflate, with no zlib header or checksum, which is how zip
    // stores it.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) fail(Errc::too_much_memory);
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
    std::uint8_t buf[kOutChunk];
    bool full = false;  // the last call filled the buffer: more output may be pending
    for (;;) {
        // With the output buffer full, inflate is called again before more input is fetched, since
        // it may hold bytes back. If it held none, that call gives Z_BUF_ERROR, which is harmless
        // here and clears the flag.
        if (z.avail_in == 0 && !full) {
            auto s = in.next();
            if (s.empty()) fail(Errc::unexpected_end);
            z.next_in = const_cast<Bytef*>(s.data());
            z.avail_in = static_cast<uInt>(s.size());
        }
        z.next_out = buf;
        z.avail_out = sizeof buf;
        int r = ::inflate(&z, Z_NO_FLUSH);
        // Output is passed on before the result is examined, because the call that reports the end
        // of the stream can also deliver its last bytes.
        out.write(buf, sizeof buf - z.avail_out);
        full = z.avail_out == 0;
        if (r == Z_STREAM_END) return;
        if (r == Z_MEM_ERROR) fail(Errc::too_much_memory);
        if (r != Z_OK && r != Z_BUF_ERROR) fail(Errc::bad_data);
    }
}

void bunzip2(Input& in, Sink& out) {
    bz_stream b{};
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) fail(Errc::too_much_memory);
    std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&b, BZ2_bzDecompressEnd);
    char buf[kOutChunk];
    bool full = false;
    for (;;) {
        if (b.avail_in == 0 && !full) {
            auto s = in.next();
            if (s.empty()) fail(Errc::unexpected_end);
            b.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(s.data()));
            b.avail_in = static_cast<unsigned>(s.size());
        }
        b.next_out = buf;
        b.avail_out = sizeof buf;
        int r = BZ2_bzDecompress(&b);
        out.write(reinterpret_cast<const std::uint8_t*>(buf), sizeof buf - b.avail_out);
        full = b.avail_out == 0;
        if (r == BZ_STREAM_END) return;
        if (r == BZ_MEM_ERROR) fail(Errc::too_much_memory);
        if (r != BZ_OK) fail(Errc::bad_data);
    }
}

namespace {

// Runs an initialised liblzma stream over the whole input.
void run_lzma(lzma_stream& s, Input& in, Sink& out, std::span<const std::uint8_t> first) {
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&s, lzma_end);
    std::uint8_t buf[kOutChunk];
    lzma_action action = LZMA_RUN;
    s.next_in = first.data();
    s.avail_in = first.size();
    for (;;) {
        if (s.avail_in == 0 && action == LZMA_RUN) {
            auto c = in.next();
            if (c.empty()) {
                // Once input runs out the action stays LZMA_FINISH, and the loop goes on until
                // liblzma has flushed its output. A stream cut short then makes no progress and
                // ends in LZMA_BUF_ERROR.
                action = LZMA_FINISH;
            } else {
                s.next_in = c.data();
                s.avail_in = c.size();
            }
        }
        s.next_out = buf;
        s.avail_out = sizeof buf;
        lzma_ret r = lzma_code(&s, action);
        out.write(buf, sizeof buf - s.avail_out);
        if (r == LZMA_STREAM_END) return;
        if (r == LZMA_OK) continue;
        if (r == LZMA_MEM_ERROR || r == LZMA_MEMLIMIT_ERROR) fail(Errc::too_much_memory);
        if (r == LZMA_BUF_ERROR) fail(Errc::unexpected_end);
        if (r == LZMA_OPTIONS_ERROR) fail(Errc::unsupported_method);
        fail(Errc::bad_data);
    }
}

}  // namespace

void unlzma(Input& in, Sink& out, std::uint64_t size, bool eos_marker) {
    // Version (2 bytes), properties size (2), properties (lc/lp/pb byte, dictionary size).
    std::uint8_t head[9];
    std::size_t have = 0;
    std::span<const std::uint8_t> chunk;
    // The nine bytes may be spread over several pieces. What is left of the last one is compressed
    // data: from a first piece of 65536 bytes, 65527 remain in chunk and go to run_lzma.
    while (have < sizeof head) {
        chunk = in.next();
        if (chunk.empty()) fail(Errc::unexpected_end);
        std::size_t n = std::min(sizeof head - have, chunk.size());
        std::copy_n(chunk.data(), n, head + have);
        have += n;
        chunk = chunk.subspan(n);
    }
    unsigned props_size = head[2] | (head[3] << 8);
    if (props_size != 5) fail(Errc::bad_data);
    unsigned d = head[4];
    // The byte packs three values as (pb * 5 + lp) * 9 + lc, so 225 and above are impossible. For
    // example, 93 gives lc 3, lp 0 and pb 2.
    if (d >= 9 * 5 * 5) fail(Errc::bad_data);
    lzma_options_lzma opt{};
    opt.lc = d % 9;
    opt.lp = (d / 9) % 5;
    opt.pb = d / 45;
    std::uint64_t dict =
        head[5] | (head[6] << 8) | (head[7] << 16) | (static_cast<std::uint64_t>(head[8]) << 24);
    // No match reaches further back than the member is long.
    if (dict > size) dict = size;
    // The order matters: cutting to the member's size comes before the memory limit, so a 1 MB
    // member that declares a 1 GB dictionary needs only 1 MB and passes. Raising to liblzma's
    // minimum keeps tiny members acceptable.
    if (dict < LZMA_DICT_SIZE_MIN) dict = LZMA_DICT_SIZE_MIN;
    if (dict > kMemLimit) fail(Errc::too_much_memory);
    opt.dict_size = static_cast<std::uint32_t>(dict);
    // The end marker is optional after the declared size whatever bit 1 says: writers differ.
    (void)eos_marker;
    opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    opt.ext_size_low = static_cast<std::uint32_t>(size);
    opt.ext_size_high = static_cast<std::uint32_t>(size >> 32);
    // liblzma reads this value as an unknown size, which would make the end marker the only way to
    // stop.
    if (size == UINT64_MAX) fail(Errc::bad_data);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_ret r = lzma_raw_decoder(&s, filters);
    if (r == LZMA_MEM_ERROR) fail(Errc::too_much_memory);
    if (r != LZMA_OK) fail(Errc::bad_data);
    run_lzma(s, in, out, chunk);
}

void unxz(Input& in, Sink& out) {
    lzma_stream s = LZMA_STREAM_INIT;
    // With LZMA_CONCATENATED, several xz streams in a row decode as one, and the end is reported
    // only after LZMA_FINISH, which run_lzma supplies. Going over the memory limit shows up there
    // too, as LZMA_MEMLIMIT_ERROR.
    lzma_ret r = lzma_stream_decoder(&s, kMemLimit, LZMA_CONCATENATED);
    if (r != LZMA_OK) fail(Errc::too_much_memory);
    run_lzma(s, in, out, {});
}

void unzstd(Input& in, Sink& out) {
    std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> d(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!d) fail(Errc::too_much_memory);
    // The parameter is a power of two: 1 << 28 equals kMemLimit, so the two must be changed
    // together.
    ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, 28);  // 256 MB
    std::uint8_t buf[kOutChunk];
    std::size_t last = 1;  // nonzero: inside a frame
    bool any = false;
    for (auto c = in.next(); !c.empty(); c = in.next()) {
        any = true;
        ZSTD_inBuffer ib{c.data(), c.size(), 0};
        bool full = true;
        // Until the chunk is used up and the decoder holds nothing back.
        while (ib.pos < ib.size || full) {
            ZSTD_outBuffer ob{buf, sizeof buf, 0};
            last = ZSTD_decompressStream(d.get(), &ob, &ib);
            if (ZSTD_isError(last)) {
                // A window over the limit is reported as a memory matter, so that a sound member
                // that is merely too demanding is not called damaged.
                if (ZSTD_getErrorCode(last) == ZSTD_error_frameParameter_windowTooLarge ||
                    ZSTD_getErrorCode(last) == ZSTD_error_memory_allocation)
                    fail(Errc::too_much_memory);
                fail(Errc::bad_data);
            }
            out.write(buf, ob.pos);
            full = ob.pos == ob.size;
        }
    }
    if (!any || last != 0) fail(Errc::unexpected_end);
}

}  // namespace zipcore
