// SPDX-License-Identifier: MIT
#include "listing.hpp"

#include <cstdio>

#include "zipcore/decoders.hpp"

namespace pkunzip {

namespace {

std::string two(unsigned v) {
    char b[3] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10), 0};
    return b;
}

std::string pad_left(std::string s, std::size_t w) {
    return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

// How much smaller the packed form is, in whole percent; 0 when it is not smaller.
unsigned ratio(std::uint64_t size, std::uint64_t packed) {
    return size == 0 || packed >= size ? 0 : static_cast<unsigned>(100 - packed * 100 / size);
}

}  // namespace

void Listing::header(const std::string& zipfile_shown) {
    report_.out("Zipfile: " + printable(zipfile_shown) + "\r\n");
    report_.out("   Length  Method         Size  Ratio  Date      Time   CRC-32    Name\r\n");
    report_.out("   ------  ------         ----  -----  ----      ----   ------    ----\r\n");
}

void Listing::line(const zipcore::Entry& e) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", e.crc);
    std::string date = two((e.dos_date >> 5) & 0x0F) + "-" + two(e.dos_date & 0x1F) + "-" +
                       two(((e.dos_date >> 9) + 80) % 100);
    std::string time = two((e.dos_time >> 11) & 0x1F) + ":" + two((e.dos_time >> 5) & 0x3F);
    std::string method = zipcore::method_name(e.method);
    report_.out(pad_left(std::to_string(e.size), 9) + "  " + method +
                std::string(method.size() < 8 ? 8 - method.size() : 0, ' ') +
                pad_left(std::to_string(e.compressed_size), 10) +
                pad_left(std::to_string(ratio(e.size, e.compressed_size)), 5) + "%  " + date +
                "  " + time + "  " + crc + (e.encrypted() ? "* " : "  ") + printable(e.name) +
                "\r\n");
    ++count_;
    size_ += e.size;
    packed_ += e.compressed_size;
}

void Listing::totals() {
    report_.out("   ------               ----  -----\r\n" + pad_left(std::to_string(size_), 9) +
                pad_left(std::to_string(packed_), 18) +
                pad_left(std::to_string(ratio(size_, packed_)), 5) + "%  " +
                std::to_string(count_) + " file" + (count_ == 1 ? "" : "s") + "\r\n");
}

}  // namespace pkunzip
