// SPDX-License-Identifier: MIT
// The decoders in-process: our inflater (the one Deflate64 uses) against zlib's output for
// every level and strategy, fed one byte at a time and in large chunks; the Deflate64
// extensions (16-bit length extra, distances past 32 KB) on hand-made streams; the size cap.
#include "zipcore/decoders.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "pkunzip_support.hpp"

namespace {

using namespace pktest;

class StringSink : public zipcore::Sink {
  public:
    void write(const std::uint8_t* d, std::size_t n) override {
        s.append(reinterpret_cast<const char*>(d), n);
    }
    std::string s;
};

std::string raw_deflate(const std::string& in, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 9, strategy), Z_OK);
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string our_inflate(const std::string& stream, std::size_t chunk, bool deflate64) {
    zipcore::MemoryInput in({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()},
                            chunk);
    StringSink out;
    zipcore::inflate(in, out, deflate64);
    return out.s;
}

struct Level {
    int level, strategy;
};

void PrintTo(const Level& l, std::ostream* os) {
    *os << "level " << l.level << " strategy " << l.strategy;
}

class InflateAgainstZlib : public ::testing::TestWithParam<Level> {};

TEST_P(InflateAgainstZlib, SameBytesAtEveryChunkSize) {
    // Text with long and short repeats, then incompressible bytes, then a long run.
    std::string data =
        sample_text(150000) + random_bytes(40000) + std::string(70000, 'x') + sample_text(5000, 3);
    std::string stream = raw_deflate(data, GetParam().level, GetParam().strategy);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16}) {
        std::string got = our_inflate(stream, chunk, false);
        ASSERT_EQ(got.size(), data.size()) << "chunk " << chunk;
        EXPECT_TRUE(got == data) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, InflateAgainstZlib,
                         ::testing::Values(Level{0, Z_DEFAULT_STRATEGY},
                                           Level{1, Z_DEFAULT_STRATEGY},
                                           Level{6, Z_DEFAULT_STRATEGY},
                                           Level{9, Z_DEFAULT_STRATEGY}, Level{6, Z_HUFFMAN_ONLY},
                                           Level{6, Z_RLE}, Level{6, Z_FIXED},
                                           Level{9, Z_FILTERED}));

// Writes Deflate bit streams by hand: values least significant bit first, Huffman codes most
// significant bit first.
class BitWriter {
  public:
    void bits(std::uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i) bit((v >> i) & 1);
    }
    void code(std::uint32_t c, unsigned n) {
        for (unsigned i = n; i-- > 0;) bit((c >> i) & 1);
    }
    // A symbol of the fixed literal/length code.
    void fixed_literal(unsigned v) {
        if (v < 144)
            code(0x30 + v, 8);
        else if (v < 256)
            code(0x190 + v - 144, 9);
        else if (v < 280)
            code(v - 256, 7);
        else
            code(0xC0 + v - 280, 8);
    }
    void stored_block(const std::string& data, bool last) {
        bits(last, 1);
        bits(0, 2);
        while (n_ % 8) bit(0);
        bits(static_cast<std::uint32_t>(data.size()), 16);
        bits(static_cast<std::uint32_t>(~data.size()) & 0xFFFF, 16);
        out_ += data;
    }
    std::string done() {
        while (n_ % 8) bit(0);
        return out_;
    }

  private:
    void bit(unsigned b) {
        if (n_ % 8 == 0) out_.push_back(0);
        if (b) out_.back() = static_cast<char>(out_.back() | (1 << (n_ % 8)));
        ++n_;
    }
    std::string out_;
    std::size_t n_ = 0;
};

TEST(Deflate64, LongLengthsAndFarDistances) {
    std::string history = random_bytes(50000);
    BitWriter w;
    w.stored_block(history, false);
    w.bits(1, 1);  // last block
    w.bits(1, 2);  // fixed codes
    // Length code 285 with 16 extra bits: 3 + 60000 bytes, distance 1 (code 0).
    w.fixed_literal(285);
    w.bits(60000, 16);
    w.code(0, 5);
    // Distance code 31 (49153 + 14 bits): 49999 back, length 10 (code 264).
    w.fixed_literal(264);
    w.code(31, 5);
    w.bits(49999 - 49153, 14);
    // Distance code 30 (32769 + 14 bits): 40000 back, length 3 (code 257).
    w.fixed_literal(257);
    w.code(30, 5);
    w.bits(40000 - 32769, 14);
    w.fixed_literal(256);
    std::string stream = w.done();

    std::string want = history + std::string(60003, history.back());
    std::size_t from = want.size() - 49999;
    want += want.substr(from, 10);
    from = want.size() - 40000;
    want += want.substr(from, 3);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 16}) {
        std::string got = our_inflate(stream, chunk, true);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    }
    // Plain Deflate knows neither: code 285 is length 258, distance codes 30 and 31 are invalid.
    EXPECT_THROW(our_inflate(stream, 1 << 16, false), zipcore::Error);
}

TEST(Deflate64, DistanceBeforeTheStartIsRefused) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixed_literal('a');
    w.fixed_literal(257);  // length 3
    w.code(1, 5);          // distance 2, one byte too far
    w.fixed_literal(256);
    try {
        our_inflate(w.done(), 1, true);
        FAIL() << "no error";
    } catch (const zipcore::Error& e) {
        EXPECT_EQ(e.code(), zipcore::Errc::bad_data);
    }
}

// The output of every method passes the same cap: one byte over the declared size is an
// error at once, before it reaches the file.
TEST(CheckedSink, StopsAtTheDeclaredSize) {
    StringSink file;
    std::string data(1000, 'z');
    std::string stream = raw_deflate(data, 6, Z_DEFAULT_STRATEGY);
    zipcore::CheckedSink capped(file, 999, crc32_of(data));
    zipcore::MemoryInput in({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
    try {
        zipcore::decode(zipcore::kDeflated, 0, in, capped, 999);
        FAIL() << "no error";
    } catch (const zipcore::Error& e) {
        EXPECT_EQ(e.code(), zipcore::Errc::too_long);
    }
    EXPECT_EQ(file.s.size(), 0u);  // the one chunk that overflowed was never passed on

    StringSink file2;
    zipcore::CheckedSink exact(file2, 1000, crc32_of(data));
    zipcore::MemoryInput in2({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
    zipcore::decode(zipcore::kDeflated, 0, in2, exact, 1000);
    EXPECT_NO_THROW(exact.finish());
    EXPECT_EQ(file2.s, data);
}

}  // namespace
