// SPDX-License-Identifier: MIT
// Streams between the archive and the decoders: compressed bytes come in chunks from an
// Input (never the whole member in memory), decoded bytes go out in chunks to a Sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "zipcore/error.hpp"

namespace zipcore {

class Input {
  public:
    virtual ~Input() = default;
    // The next chunk of compressed bytes, valid until the next call; empty at the end.
    virtual std::span<const std::uint8_t> next() = 0;
};

// A block already in memory, handed out in chunks of at most `chunk` bytes (small chunks let
// the fuzzers and tests cross every refill boundary).
class MemoryInput : public Input {
  public:
    explicit MemoryInput(std::span<const std::uint8_t> data, std::size_t chunk = 1 << 16)
        : data_(data), chunk_(chunk == 0 ? 1 : chunk) {}
    std::span<const std::uint8_t> next() override {
        std::size_t n = data_.size() - pos_ < chunk_ ? data_.size() - pos_ : chunk_;
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

// `length` bytes of an open file from `offset` on, read with pread through a fixed buffer.
class FileInput : public Input {
  public:
    FileInput(int fd, std::uint64_t offset, std::uint64_t length);
    std::span<const std::uint8_t> next() override;

  private:
    int fd_;
    std::uint64_t offset_;
    std::uint64_t left_;
    std::vector<std::uint8_t> buf_;
};

class Sink {
  public:
    virtual ~Sink() = default;
    virtual void write(const std::uint8_t* data, std::size_t n) = 0;
};

// Least-significant-bit-first bit reader, as every ZIP method packs its bits. Past the end of
// the input it reads zero bits for look-ahead, but consuming a bit that is not really there
// throws unexpected_end.
class BitReader {
  public:
    explicit BitReader(Input& in) : in_(in) {}

    // Up to 32 bits without consuming them.
    std::uint32_t peek(unsigned n) {
        if (count_ < n) fill();
        return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    }
    void drop(unsigned n) {
        if (count_ < n) fill();
        if (n + pad_ > count_) fail(Errc::unexpected_end);
        bits_ >>= n;
        count_ -= n;
    }
    std::uint32_t bits(unsigned n) {
        std::uint32_t v = peek(n);
        drop(n);
        return v;
    }
    // Discards the bits up to the next byte boundary.
    void align() { drop(count_ % 8); }
    // True once every real input bit has been consumed.
    bool at_end() {
        if (count_ <= pad_) fill();
        return count_ <= pad_;
    }

  private:
    void fill() {
        // Whole bytes at once while the chunk has eight (the buffer then holds at least 56
        // bits); byte by byte near its end.
        if (chunk_.size() - pos_ >= 8 && count_ <= 48) {
            std::uint64_t v = 0;
            for (int i = 7; i >= 0; --i) v = (v << 8) | chunk_[pos_ + static_cast<std::size_t>(i)];
            unsigned take = (63 - count_) >> 3;
            bits_ |= (v & ((std::uint64_t{1} << (8 * take)) - 1)) << count_;
            pos_ += take;
            count_ += 8 * take;
            return;
        }
        while (count_ <= 56) {
            if (pos_ == chunk_.size()) {
                if (!eof_) {
                    chunk_ = in_.next();
                    pos_ = 0;
                    if (chunk_.empty()) eof_ = true;
                }
                if (eof_) {
                    // Zero padding for look-ahead only; bounded so a decoder cannot spin.
                    if (pad_ >= 64) fail(Errc::unexpected_end);
                    pad_ += 8;
                    count_ += 8;
                    continue;
                }
            }
            bits_ |= std::uint64_t{chunk_[pos_++]} << count_;
            count_ += 8;
        }
    }

    Input& in_;
    std::span<const std::uint8_t> chunk_;
    std::size_t pos_ = 0;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
    unsigned pad_ = 0;  // zero bits at the top of bits_ that are not input
    bool eof_ = false;
};

// The history of an LZ decoder: a 64 KB ring that is handed to the sink whenever it wraps.
// Distances reaching before the first byte read zeros, as the DOS-era methods expect.
class Window {
  public:
    static constexpr std::size_t kSize = 1 << 16;
    static constexpr std::size_t kMask = kSize - 1;

    explicit Window(Sink& sink) : sink_(sink), buf_(kSize, 0) {}

    std::uint64_t total() const { return total_; }

    void put(std::uint8_t c) {
        buf_[pos_++] = c;
        ++total_;
        if (pos_ == kSize) wrap();
    }
    // Puts n bytes from outside the window, as put() would one by one.
    void put(const std::uint8_t* data, std::size_t n) {
        while (n > 0) {
            std::size_t k = n < kSize - pos_ ? n : kSize - pos_;
            std::memcpy(buf_.data() + pos_, data, k);
            pos_ += k;
            total_ += k;
            data += k;
            n -= k;
            if (pos_ == kSize) wrap();
        }
    }
    // Copies len bytes from dist bytes back (1 <= dist <= kSize), byte after byte as if each
    // were put in turn: a copy that overlaps what it writes repeats the bytes before it.
    // Runs that wrap neither the source nor the destination go in one step.
    void copy(std::size_t dist, std::size_t len) {
        std::size_t from = (pos_ - dist) & kMask;
        while (len > 0) {
            std::size_t n = len;
            if (n > kSize - pos_) n = kSize - pos_;
            if (n > kSize - from) n = kSize - from;
            std::uint8_t* to = buf_.data() + pos_;
            const std::uint8_t* src = buf_.data() + from;
            if (from < pos_ && pos_ - from < n) {
                // The source runs into the bytes being written: they repeat with the
                // period of the distance, taken a period at a time.
                std::size_t period = pos_ - from;
                if (period == 1) {
                    std::memset(to, *src, n);
                } else {
                    for (std::size_t i = 0; i < n; i += period)
                        std::memcpy(to + i, src + i, n - i < period ? n - i : period);
                }
            } else {
                // Source wholly before the destination, or after it in the ring: every
                // byte read is still the one that was there.
                std::memmove(to, src, n);
            }
            pos_ += n;
            total_ += n;
            len -= n;
            from = (from + n) & kMask;
            if (pos_ == kSize) wrap();
        }
    }
    void flush() {
        if (pos_ > flushed_) sink_.write(buf_.data() + flushed_, pos_ - flushed_);
        flushed_ = pos_;
    }

  private:
    void wrap() {
        flush();
        pos_ = 0;
        flushed_ = 0;
    }

    Sink& sink_;
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
    std::size_t flushed_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace zipcore
