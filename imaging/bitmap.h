// In-memory images: the numbered pixel layouts, `pix::bitmap` (a rectangle of
// pixels in one contiguous buffer) and `pix::data` (a byte buffer of encoded data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pix {

// A pixel layout, 0 to 12; a value above 12 is invalid (no bytes, no channels).
// Samples are interleaved, rows top to bottom with no padding, multi-byte
// samples in machine byte order.
using pixel_type = unsigned;

inline constexpr pixel_type pixel_grey8 = 2;    // grey, 8-bit
inline constexpr pixel_type pixel_rgb8 = 3;     // R, G, B, 8-bit: the working layout
inline constexpr pixel_type pixel_rgba8 = 5;    // R, G, B, A, 8-bit
inline constexpr pixel_type pixel_rgbx8 = 7;    // four bytes, the first three R, G, B
inline constexpr pixel_type pixel_rgbx8_b = 8;  // four bytes, the first three R, G, B
inline constexpr pixel_type pixel_grey16 = 9;   // grey, 16-bit (maximum 65534)
inline constexpr pixel_type pixel_rgb16 = 10;   // R, G, B, 16-bit (maximum 65534)
inline constexpr pixel_type pixel_greyf = 11;   // grey, 32-bit float 0..1
inline constexpr pixel_type pixel_rgbf = 12;    // R, G, B, 32-bit float 0..1
inline constexpr pixel_type pixel_type_count = 13;

// The layout tables; every one answers 0 for an invalid type.
int bytes_per_pixel(pixel_type type);
int channel_count(pixel_type type);
int max_sample(pixel_type type);       // 255, 65534 or 1
int bits_per_sample(pixel_type type);  // 8 or 16 (the float layouts say 8)

// Limits on any buffer this library allocates: a size read from a file never
// makes us allocate more than this. 2^28 pixels (16384 x 16384) and 1 GiB.
inline constexpr std::int64_t max_pixel_count = std::int64_t{1} << 28;
inline constexpr std::int64_t max_buffer_bytes = std::int64_t{1} << 30;

// The most pixels a codec decodes into one image: max_pixel_count unless
// lowered. A codec compares it with the size it would decode (after any
// reduction for a requested size) before it allocates anything.
std::int64_t decode_pixel_cap() noexcept;
// Sets the cap (held to 1 .. max_pixel_count) and answers the one it replaces.
std::int64_t set_decode_pixel_cap(std::int64_t pixels) noexcept;
// Whether a width x height decode stays within the cap (64-bit; false below 1 x 1).
[[nodiscard]] bool within_decode_cap(std::int64_t width, std::int64_t height) noexcept;

// Total bytes of a type x width x height image, computed in 64-bit; nothing
// for an invalid type, a width or height below 1, or a size over the limits.
[[nodiscard]] std::optional<std::size_t> checked_total_bytes(pixel_type type, std::int64_t width,
                                                             std::int64_t height);

// Frees a buffer that came from std::malloc (every buffer this library owns does).
struct free_deleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
using buffer_ptr = std::unique_ptr<std::uint8_t, free_deleter>;

// Allocates n bytes with std::malloc; null when n is 0 or the memory is refused.
buffer_ptr allocate_buffer(std::size_t n) noexcept;

// A rectangle of pixels in one contiguous buffer (no row padding) that it owns
// or borrows. Empty: width 0, height 0, no buffer. Move-only; copy_from copies.
// Every operation that can fail leaves the bitmap empty and answers false.
class bitmap {
  public:
    bitmap() = default;
    ~bitmap() = default;
    bitmap(bitmap&& other) noexcept;
    bitmap& operator=(bitmap&& other) noexcept;
    bitmap(const bitmap&) = delete;
    bitmap& operator=(const bitmap&) = delete;

    // Frees an owned buffer, then lays the bitmap out with a new uninitialised
    // owned buffer. An invalid type, a size below 1 x 1 or over the limits, or a
    // refused allocation leave it empty (the type is kept) and answer false.
    [[nodiscard]] bool layout(pixel_type type, int width, int height);

    // As layout, with a buffer this bitmap takes over (std::malloc'ed, at least
    // `size` bytes). On failure the buffer is freed and the bitmap is empty.
    [[nodiscard]] bool adopt(pixel_type type, int width, int height, buffer_ptr buffer,
                             std::size_t size);

    // As layout, viewing pixels the caller owns (at least total bytes long); they
    // are never freed here and must outlive this bitmap's use of them.
    [[nodiscard]] bool borrow(pixel_type type, int width, int height,
                              std::span<std::uint8_t> pixels);

    // A bitmap borrowing another's pixels, for handing them to a writer that only
    // reads them (the write options' source). `source` must outlive the view.
    static bitmap view_of(const bitmap& source);

    // Hands an owned buffer to the caller (null when the buffer was borrowed or
    // absent); the bitmap becomes empty, its type kept.
    buffer_ptr take_buffer() noexcept;

    // Frees an owned buffer; the bitmap becomes empty, its type kept.
    void release() noexcept;

    // Lays this bitmap out with the source's type and size and copies its pixels;
    // an empty source leaves this empty. False when nothing could be copied.
    [[nodiscard]] bool copy_from(const bitmap& source);

    [[nodiscard]] bool empty() const noexcept { return pixels_ == nullptr; }
    pixel_type type() const noexcept { return type_; }
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    std::size_t pixel_count() const noexcept { return pixel_count_; }
    int bytes_per_pixel() const noexcept { return bytes_per_pixel_; }
    int channels() const noexcept { return channels_; }
    std::size_t row_bytes() const noexcept { return row_bytes_; }
    std::size_t total_bytes() const noexcept { return total_bytes_; }
    [[nodiscard]] bool owns() const noexcept { return static_cast<bool>(owned_); }

    std::uint8_t* pixels() noexcept { return pixels_; }
    const std::uint8_t* pixels() const noexcept { return pixels_; }
    std::uint8_t* row(int y) noexcept { return pixels_ + static_cast<std::size_t>(y) * row_bytes_; }
    const std::uint8_t* row(int y) const noexcept {
        return pixels_ + static_cast<std::size_t>(y) * row_bytes_;
    }
    std::span<std::uint8_t> bytes() noexcept { return {pixels_, total_bytes_}; }
    std::span<const std::uint8_t> bytes() const noexcept { return {pixels_, total_bytes_}; }

  private:
    [[nodiscard]] bool set_layout(pixel_type type, int width,
                                  int height);  // derived members; no buffer

    pixel_type type_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::size_t pixel_count_ = 0;
    int bytes_per_pixel_ = 0;
    int channels_ = 0;
    std::size_t row_bytes_ = 0;
    std::size_t total_bytes_ = 0;
    buffer_ptr owned_;                // set when the bitmap owns its buffer
    std::uint8_t* pixels_ = nullptr;  // the buffer, owned or borrowed
};

// A byte buffer (encoded image data) that owns or borrows its bytes. Move-only.
class data {
  public:
    std::string name;  // free for the user; this library never reads it

    data() = default;
    ~data() = default;
    data(data&& other) noexcept;
    data& operator=(data&& other) noexcept;
    data(const data&) = delete;
    data& operator=(const data&) = delete;

    // Frees owned bytes and takes over `buffer` (std::malloc'ed, `length` bytes).
    void replace(buffer_ptr buffer, std::size_t length) noexcept;
    // Takes over a std::malloc'ed buffer handed out by a C library (freed with free()).
    void adopt_malloced(void* buffer, std::size_t length) noexcept;
    // Frees owned bytes and views the caller's bytes without owning them.
    void borrow(std::span<std::uint8_t> bytes) noexcept;
    // Frees owned bytes and owns a new copy of `bytes`; false (and empty) when
    // the memory is refused.
    [[nodiscard]] bool assign(std::span<const std::uint8_t> bytes) noexcept;
    // Frees owned bytes and owns `length` new uninitialised bytes; false (and
    // empty) when the memory is refused or length is 0.
    [[nodiscard]] bool allocate(std::size_t length) noexcept;
    // Hands owned bytes to the caller (null when borrowed); the data becomes empty.
    buffer_ptr take() noexcept;
    // Frees owned bytes; length 0, no bytes.
    void release() noexcept;

    [[nodiscard]] bool empty() const noexcept { return bytes_ == nullptr; }
    std::size_t length() const noexcept { return length_; }
    [[nodiscard]] bool owns() const noexcept { return static_cast<bool>(owned_); }
    std::uint8_t* bytes() noexcept { return bytes_; }
    const std::uint8_t* bytes() const noexcept { return bytes_; }
    std::span<const std::uint8_t> view() const noexcept { return {bytes_, length_}; }

  private:
    std::size_t length_ = 0;
    buffer_ptr owned_;
    std::uint8_t* bytes_ = nullptr;
};

}  // namespace pix
