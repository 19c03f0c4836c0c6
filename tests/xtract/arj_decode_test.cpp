// SPDX-License-Identifier: MIT
// ARJ's decoders on their own, over the members of archives Debian's arj wrote: the input
// handed over in pieces of every size crosses each refill at every bit position, and a
// stream cut short or a member cut off ends in an error, never in a wrong file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "xtract/arj.hpp"
#include "xtract_support.hpp"
#include "zipcore/decoders.hpp"

namespace {

using namespace xtest;

class StringSink : public zipcore::Sink {
  public:
    void write(const std::uint8_t* data, std::size_t n) override {
        out.append(reinterpret_cast<const char*>(data), n);
    }
    std::string out;
};

void decode(const arj::Member& m, const std::string& packed, std::size_t chunk, StringSink& out) {
    zipcore::MemoryInput in({reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size()},
                            chunk);
    zipcore::CheckedSink check(out, m.size, m.crc);
    if (m.method == 4)
        arj::decode_fast(in, check, m.size);
    else
        arj::decode_huffman(in, check, m.size);
    check.finish();
}

TEST(ArjDecoders, AnyChunkingAndCutStreams) {
    if (!have_tool("arj")) GTEST_SKIP() << "arj not installed";
    TempDir d;
    const std::string text = sample_text(40000, 9) + random_bytes(3000, 4) + sample_text(9000, 2);
    write_file(d / "DATA.TXT", text);
    for (int method = 1; method <= 4; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        const std::string name = "M" + std::to_string(method) + ".ARJ";
        ASSERT_EQ(run_in(d.path(), {"sh", "-c",
                                    "arj a -m" + std::to_string(method) + " -y " + name +
                                        " DATA.TXT > /dev/null"})
                      .status,
                  0);
        const std::string whole = read_file(d / name);
        const int fd = ::open((d / name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        arj::Archive ar(fd, whole.size());
        std::vector<arj::Member> members;
        ar.for_each([&](const arj::Member& m) {
            members.push_back(m);
            return true;
        });
        ::close(fd);
        ASSERT_EQ(members.size(), 1u);
        const arj::Member& m = members[0];
        ASSERT_EQ(m.method, method);
        const std::string packed = whole.substr(m.data_offset, m.compressed_size);
        for (std::size_t chunk : {1, 2, 3, 7, 4096}) {
            StringSink out;
            decode(m, packed, chunk, out);
            EXPECT_EQ(out.out, text) << "chunk " << chunk;
        }
        for (std::size_t cut : {packed.size() / 2, packed.size() - 2}) {
            StringSink out;
            EXPECT_THROW(decode(m, packed.substr(0, cut), 64, out), zipcore::Error);
        }
    }
}

}  // namespace
