// The CR2 scan-data bit reader and writer, and the 16-bit byte swap.
#include "imaging/cr2/cr2_bits.h"

#include <algorithm>
#include <cstdio>

#include "foundation/log.h"
#include "imaging/cr2/cr2_parse.h"

namespace pix::cr2 {

namespace {
// In the scan data an FF followed by 00 stands for one data byte FF; followed by any other byte it
// is a marker that ends the data.
constexpr std::uint8_t marker_lead = 0xFF;
constexpr std::uint8_t end_of_image = 0xD9;
}  // namespace

// ---- raw_bits_reader

bool raw_bits_reader::start(std::span<const std::uint8_t> scan) {
    *this = raw_bits_reader();
    buffer_ = scan;
    // Set only during the first fill, so that a bad marker among the first bytes is reported as a
    // corrupt file rather than with its offset.
    starting_ = true;
    // Preloads the bit buffer, so peek() gives valid bits right after start().
    fill();
    starting_ = false;
    return !failed_;
}

bool raw_bits_reader::next_byte(std::uint8_t& byte) {
    if (ended_) return false;
    if (next_ >= buffer_.size()) {
        ended_ = true;
        return false;
    }
    const std::uint8_t b = buffer_[next_];
    if (b != marker_lead) {
        ++next_;
        byte = b;
        return true;
    }
    // A lone FF in the last byte ends the data without failing, and next_ is moved to the buffer's
    // end.
    if (next_ + 1 >= buffer_.size()) {  // an FF cut off from what follows it
        ended_ = true;
        next_ = buffer_.size();
        return false;
    }
    const std::uint8_t code = buffer_[next_ + 1];
    // FF 00 is unstuffed: two buffer bytes give one data byte FF.
    if (code == 0x00) {
        next_ += 2;
        byte = marker_lead;
        return true;
    }
    // Every other code ends the data; only end-of-image ends it cleanly. next_ stays on the FF, so
    // the reported offset is the marker's own position.
    ended_ = true;
    if (code != end_of_image) {
        failed_ = true;
        if (starting_) {
            report_cr2_error("corrupt RAW bits file");
        } else {
            char text[96];
            std::snprintf(text, sizeof text,
                          "unexpected marker (0x%02X) @ ofst=0x%llX in RAW data, aborting",
                          static_cast<unsigned>(code), static_cast<unsigned long long>(next_));
            report_cr2_error(text);
        }
    }
    return false;
}

void raw_bits_reader::fill() {
    // Reading only while at most 56 bits are buffered keeps room for a whole byte, so after the
    // loop count_ is 57 to 64. Example: count_ 50 puts the byte at shift 6 and makes count_ 58.
    while (count_ <= 56) {
        std::uint8_t byte = 0;
        if (!next_byte(byte)) {
            // Past the end every free low bit becomes a one and count_ is set to 64, so later
            // reads give ones. data_bits_ does not grow, which is what overrun() compares against.
            bits_ |= ~std::uint64_t{0} >> count_;  // count_ <= 56: the shift is defined
            count_ = 64;
            return;
        }
        bits_ |= std::uint64_t{byte} << (56 - count_);
        count_ += 8;
        data_bits_ += 8;
    }
}

std::uint16_t raw_bits_reader::peek() const {
    if (failed_) return 0;
    return static_cast<std::uint16_t>(bits_ >> 48);
}

void raw_bits_reader::skip(int n) {
    if (failed_ || n <= 0) return;
    // With at most 16 consumed, count_ stays above 40 before fill() tops it up again.
    n = std::min(n, 16);
    bits_ <<= n;
    count_ -= n;
    // Bits consumed past the end are counted too, so consumed_ can exceed data_bits_.
    consumed_ += static_cast<std::uint64_t>(n);
    fill();
}

std::uint16_t raw_bits_reader::bits(int n) {
    if (failed_ || n <= 0) return 0;
    n = std::min(n, 16);
    // Takes the top n bits and moves them to the top of the result. Example: n 3 with the buffer
    // starting 101 gives 5 << 13 = 0xA000.
    const auto top = static_cast<std::uint16_t>((bits_ >> (64 - n)) << (16 - n));
    skip(n);
    // The refill in skip() can meet a bad marker, and then the bits already taken are dropped.
    return failed_ ? 0 : top;
}

int raw_bits_reader::available() const noexcept {
    if (consumed_ >= data_bits_) return 0;
    return static_cast<int>(std::min<std::uint64_t>(data_bits_ - consumed_, 16));
}

// ---- raw_bits_writer

raw_bits_writer::raw_bits_writer(osb::stream& output, std::size_t capacity)
    : output_(output), capacity_(std::max<std::size_t>(capacity, 2)) {
    // The extra byte leaves room for an FF and its stuffed zero when the buffer stands one short
    // of capacity.
    buffer_.reserve(capacity_ + 1);
}

bool raw_bits_writer::flush() {
    // Once failed, the writer never writes again.
    if (buffer_.empty() || failed_) return !failed_;
    const std::span<const char> bytes(reinterpret_cast<const char*>(buffer_.data()),
                                      buffer_.size());
    const auto size = static_cast<std::int64_t>(bytes.size());
    // A short write counts as a failure; the buffer is cleared either way.
    if (output_.write(bytes, 0, size) != size) {
        failed_ = true;
        osb::log(osb::log_level::warning, "imaging", "can't write RAW bits");
    } else {
        flushed_ += bytes.size();
    }
    buffer_.clear();
    return !failed_;
}

void raw_bits_writer::put_byte(std::uint8_t byte) {
    buffer_.push_back(byte);
    if (byte == marker_lead) buffer_.push_back(0x00);
    // A write error stays in failed_, which finish() answers.
    if (buffer_.size() >= capacity_) (void)flush();
}

bool raw_bits_writer::put(std::uint32_t value, int n) {
    if (failed_ || finished_ || n < 0 || n > 32) return false;
    if (n == 0) return true;
    const std::uint64_t mask = (std::uint64_t{1} << n) - 1;
    // At most 7 bits are pending beforehand, so even 32 new bits fit in the 64-bit pending_.
    pending_ = pending_ << n | (value & mask);
    pending_count_ += n;
    while (pending_count_ >= 8) {
        pending_count_ -= 8;
        put_byte(static_cast<std::uint8_t>(pending_ >> pending_count_));
    }
    pending_ &= (std::uint64_t{1} << pending_count_) - 1;
    return !failed_;
}

std::uint64_t raw_bits_writer::finish() {
    if (finished_ || failed_) return 0;
    // Pads with the low one-bits of 0xFF: 3 pending bits get 5 ones.
    if (pending_count_ > 0) (void)put(0xFF, 8 - pending_count_);
    finished_ = true;
    // The marker is pushed directly, bypassing put_byte() so that no zero is stuffed after the FF.
    buffer_.push_back(marker_lead);
    buffer_.push_back(end_of_image);
    // written() includes the buffered bytes, so the zero makes the total byte count even.
    if (written() % 2 != 0) buffer_.push_back(0x00);
    (void)flush();
    return failed_ ? 0 : flushed_;
}

// ----

void swap_bytes16(std::span<std::uint16_t> values) {
    for (std::uint16_t& v : values) v = static_cast<std::uint16_t>(v << 8 | v >> 8);
}

}  // namespace pix::cr2
