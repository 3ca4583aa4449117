// The bit reader and bit writer of CR2 lossless-JPEG scan data (the zero byte stuffed after
// every FF, the end-of-image marker that ends the data), and the byte swap of 16-bit samples.
// Every read stays inside the reader's buffer; past the data the reader gives one-bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/stream.h"

namespace pix::cr2 {

// Reads the entropy-coded data of one scan, most significant bit first.
class raw_bits_reader {
  public:
    raw_bits_reader() = default;
    // Starts over at the first byte of `scan` (borrowed while the reader reads it); the end of
    // the buffer is the end of the data. False (and "corrupt RAW bits file") when a marker
    // other than the end of image stands among the first bytes.
    explicit raw_bits_reader(std::span<const std::uint8_t> scan) { (void)start(scan); }
    [[nodiscard]] bool start(std::span<const std::uint8_t> scan);

    // The next n bits (0 to 16), consumed, in the top n bits of the result; the lower bits are
    // zero. After the end of the data the bits are ones; after a marker other than the end of
    // image (reported as "unexpected marker ...") the result is 0 and failed() is true.
    std::uint16_t bits(int n);
    // The next 16 bits, not consumed.
    std::uint16_t peek() const;
    // Consumes n bits (0 to 16).
    void skip(int n);

    // Where the next byte of the buffer is read from.
    std::uint64_t position() const noexcept { return next_; }
    // The data bits buffered and not yet consumed, at most 16.
    int available() const noexcept;
    // Whether the data has ended (the end-of-image marker, another marker or the buffer's end).
    [[nodiscard]] bool at_end() const noexcept { return ended_; }
    // Whether more bits were consumed than the data held (a truncated scan).
    [[nodiscard]] bool overrun() const noexcept { return consumed_ > data_bits_; }
    // Whether a marker other than the end of image was met.
    [[nodiscard]] bool failed() const noexcept { return failed_; }

  private:
    // Tops the bit buffer up to more than 56 bits (ones once the data has ended).
    void fill();
    // Takes the next byte of data, or ends the data and gives none.
    [[nodiscard]] bool next_byte(std::uint8_t& byte);

    std::span<const std::uint8_t> buffer_;
    std::size_t next_ = 0;
    std::uint64_t bits_ = 0;  // the buffered bits, the next one in bit 63
    int count_ = 0;           // how many bits of bits_ are buffered
    std::uint64_t data_bits_ = 0;  // data bits taken from the buffer
    std::uint64_t consumed_ = 0;   // bits consumed
    bool ended_ = false;
    bool failed_ = false;
    bool starting_ = false;
};

// Writes entropy-coded data: bits gathered into bytes, a zero byte after every FF, the bytes
// handed to the output stream whenever the buffer fills.
class raw_bits_writer {
  public:
    // Writes to `output` (borrowed while the writer writes) through a buffer of `capacity`
    // bytes (at least 2).
    explicit raw_bits_writer(osb::stream& output, std::size_t capacity = 64 * 1024);

    // Appends the low n bits (0 to 32) of value, most significant first. False after a write
    // error.
    [[nodiscard]] bool put(std::uint32_t value, int n);
    // Pads the last byte with one-bits, then writes the end-of-image marker FF D9 and a zero
    // byte when that makes the whole count even; the number of bytes written in all, 0 after
    // a write error. Nothing can be put after it.
    std::uint64_t finish();

    // The bytes written so far, the ones still buffered included.
    std::uint64_t written() const noexcept { return flushed_ + buffer_.size(); }
    [[nodiscard]] bool failed() const noexcept { return failed_; }

  private:
    void put_byte(std::uint8_t byte);
    [[nodiscard]] bool flush();

    osb::stream& output_;
    std::size_t capacity_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t flushed_ = 0;
    std::uint64_t pending_ = 0;  // bits not yet a whole byte, in the low pending_count_ bits
    int pending_count_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

// Swaps the two bytes of each value.
void swap_bytes16(std::span<std::uint16_t> values);

}  // namespace pix::cr2
