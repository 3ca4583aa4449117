// The pixel layout tables, `pix::bitmap` and `pix::data`.
#include "imaging/bitmap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

namespace pix {

namespace {

// One row per pixel type holding bytes per pixel, channel count, largest sample value and bits per
// sample, read by the four lookups below.
struct layout_row {
    int bytes;
    int channels;
    int max_sample;
    int bits;
};

// Indexed by the pixel_type value itself, so rows must stay in enum order. The float rows report a
// largest sample of 1 and 8 bits, so a band for them has two entries and shift 8.
constexpr std::array<layout_row, pixel_type_count> layout_table{{
    {8, 8, 255, 8},     // 0
    {8, 8, 255, 8},     // 1
    {1, 1, 255, 8},     // 2 grey 8
    {3, 3, 255, 8},     // 3 RGB 8
    {3, 3, 255, 8},     // 4
    {4, 4, 255, 8},     // 5 RGBA 8
    {4, 4, 255, 8},     // 6
    {4, 4, 255, 8},     // 7 RGB plus a byte
    {4, 4, 255, 8},     // 8 RGB plus a byte
    {2, 1, 65534, 16},  // 9 grey 16
    {6, 3, 65534, 16},  // 10 RGB 16
    {4, 1, 1, 8},       // 11 grey float
    {12, 3, 1, 8},      // 12 RGB float
}};

// Any value at or past pixel_type_count maps to this all-zero row. Its 0 bytes per pixel makes
// checked_total_bytes reject the type, and its maximum of 0 gives band::reset a single entry.
constexpr layout_row no_layout{0, 0, 0, 0};

const layout_row& row_of(pixel_type type) {
    return type < pixel_type_count ? layout_table[type] : no_layout;
}

}  // namespace

int bytes_per_pixel(pixel_type type) {
    return row_of(type).bytes;
}
int channel_count(pixel_type type) {
    return row_of(type).channels;
}
int max_sample(pixel_type type) {
    return row_of(type).max_sample;
}
int bits_per_sample(pixel_type type) {
    return row_of(type).bits;
}

namespace {
// A process-wide cap read by every decode check. Relaxed ordering suffices because only this one
// value is shared, with no other data published alongside it.
std::atomic<std::int64_t> decode_cap{max_pixel_count};
}

std::int64_t decode_pixel_cap() noexcept {
    return decode_cap.load(std::memory_order_relaxed);
}

// Clamps the request to 1..max_pixel_count and returns the previous cap so a caller can restore
// it; asking for 0 sets 1.
std::int64_t set_decode_pixel_cap(std::int64_t pixels) noexcept {
    return decode_cap.exchange(std::clamp<std::int64_t>(pixels, 1, max_pixel_count),
                               std::memory_order_relaxed);
}

// For example, with a cap of 100, 10 by 10 passes and 10 by 11 fails. A zero or negative side
// fails before the cap is read.
bool within_decode_cap(std::int64_t width, std::int64_t height) noexcept {
    if (width < 1 || height < 1) return false;
    const std::int64_t cap = decode_pixel_cap();
    return width <= cap && height <= cap && width * height <= cap;  // both <= 2^28: no overflow
}

// For example, RGB 16 at 6 bytes a pixel and 100 by 50 gives 5000 pixels and 30000 bytes. An
// unknown type (0 bytes per pixel), a side under 1, too many pixels or too many bytes each give
// nullopt.
std::optional<std::size_t> checked_total_bytes(pixel_type type, std::int64_t width,
                                               std::int64_t height) {
    const int bpp = bytes_per_pixel(type);
    if (bpp == 0 || width < 1 || height < 1) return std::nullopt;
    if (width > max_pixel_count || height > max_pixel_count) return std::nullopt;
    const std::int64_t pixels = width * height;  // both <= 2^28: no overflow
    if (pixels > max_pixel_count) return std::nullopt;
    const std::int64_t total = pixels * bpp;
    if (total > max_buffer_bytes) return std::nullopt;
    return static_cast<std::size_t>(total);
}

// Zero bytes yields an empty pointer without calling malloc. A malloc failure also yields an empty
// pointer, which layout treats as failure.
buffer_ptr allocate_buffer(std::size_t n) noexcept {
    if (n == 0) return nullptr;
    return buffer_ptr(static_cast<std::uint8_t*>(std::malloc(n)));
}

// ---- bitmap

bitmap::bitmap(bitmap&& other) noexcept
    : type_(other.type_),
      width_(other.width_),
      height_(other.height_),
      pixel_count_(other.pixel_count_),
      bytes_per_pixel_(other.bytes_per_pixel_),
      channels_(other.channels_),
      row_bytes_(other.row_bytes_),
      total_bytes_(other.total_bytes_),
      owned_(std::move(other.owned_)),
      pixels_(std::exchange(other.pixels_, nullptr)) {
    // owned_ and pixels_ were already taken, so this only zeroes the source's sizes, leaving it
    // empty but keeping its type.
    other.release();
}

bitmap& bitmap::operator=(bitmap&& other) noexcept {
    if (this != &other) {
        type_ = other.type_;
        width_ = other.width_;
        height_ = other.height_;
        pixel_count_ = other.pixel_count_;
        bytes_per_pixel_ = other.bytes_per_pixel_;
        channels_ = other.channels_;
        row_bytes_ = other.row_bytes_;
        total_bytes_ = other.total_bytes_;
        owned_ = std::move(other.owned_);
        pixels_ = std::exchange(other.pixels_, nullptr);
        other.release();
    }
    return *this;
}

// Drops the buffer and zeroes every size but keeps type_, which set_layout, view_of and copy_from
// set themselves.
void bitmap::release() noexcept {
    owned_.reset();
    pixels_ = nullptr;
    width_ = height_ = 0;
    pixel_count_ = 0;
    bytes_per_pixel_ = channels_ = 0;
    row_bytes_ = total_bytes_ = 0;
}

// Releases first, so on failure the bitmap is empty yet records the requested type. It only
// computes sizes; the callers attach storage. For example, RGB 8 at 10 by 4 gives row_bytes 30 and
// total_bytes 120.
bool bitmap::set_layout(pixel_type type, int width, int height) {
    release();
    type_ = type;
    const auto total = checked_total_bytes(type, width, height);
    if (!total) return false;
    width_ = width;
    height_ = height;
    bytes_per_pixel_ = pix::bytes_per_pixel(type);
    channels_ = channel_count(type);
    pixel_count_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    row_bytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes_per_pixel_);
    total_bytes_ = *total;
    return true;
}

bool bitmap::layout(pixel_type type, int width, int height) {
    if (!set_layout(type, width, height)) return false;
    owned_ = allocate_buffer(total_bytes_);
    // On allocation failure, release undoes the layout so no sizes describe missing pixels.
    if (!owned_) {
        release();
        return false;
    }
    pixels_ = owned_.get();
    return true;
}

// The buffer may be larger than needed; only size >= total_bytes_ is required. A null or short
// buffer, or a rejected layout, leaves the bitmap empty.
bool bitmap::adopt(pixel_type type, int width, int height, buffer_ptr buffer, std::size_t size) {
    if (!set_layout(type, width, height) || !buffer || size < total_bytes_) {
        release();
        return false;
    }
    owned_ = std::move(buffer);
    pixels_ = owned_.get();
    return true;
}

// Points at caller memory without owning it, so the caller keeps that memory alive while the
// bitmap is used. owned_ stays empty, so take_buffer on a borrowed bitmap returns an empty
// pointer.
bool bitmap::borrow(pixel_type type, int width, int height, std::span<std::uint8_t> pixels) {
    if (!set_layout(type, width, height) || pixels.data() == nullptr ||
        pixels.size() < total_bytes_) {
        release();
        return false;
    }
    pixels_ = pixels.data();
    return true;
}

bitmap bitmap::view_of(const bitmap& source) {
    bitmap view;
    // The type is copied even when the source is empty, so an empty view still reports the
    // source's type.
    view.type_ = source.type_;
    if (!source.empty()) {
        // The view is handed only to code that reads it.
        // The source's own layout over its own bytes always fits.
        (void)view.borrow(source.type_, source.width_, source.height_,
                          {const_cast<std::uint8_t*>(source.pixels_), source.total_bytes_});
    }
    return view;
}

// Hands over the owned buffer and empties the bitmap. For borrowed pixels it returns an empty
// pointer, and the bitmap is still emptied.
buffer_ptr bitmap::take_buffer() noexcept {
    buffer_ptr out = std::move(owned_);
    release();
    return out;
}

// Copying into itself only reports whether there are pixels. An empty source empties this bitmap,
// takes the source's type and returns false; otherwise a fresh buffer with the source's layout is
// allocated and filled.
bool bitmap::copy_from(const bitmap& source) {
    if (this == &source) return !empty();
    if (source.empty()) {
        release();
        type_ = source.type_;
        return false;
    }
    if (!layout(source.type_, source.width_, source.height_)) return false;
    std::memcpy(pixels_, source.pixels_, total_bytes_);
    return true;
}

// ---- data

data::data(data&& other) noexcept
    : name(std::move(other.name)),
      length_(std::exchange(other.length_, 0)),
      owned_(std::move(other.owned_)),
      bytes_(std::exchange(other.bytes_, nullptr)) {}

data& data::operator=(data&& other) noexcept {
    if (this != &other) {
        name = std::move(other.name);
        length_ = std::exchange(other.length_, 0);
        owned_ = std::move(other.owned_);
        bytes_ = std::exchange(other.bytes_, nullptr);
    }
    return *this;
}

void data::release() noexcept {
    owned_.reset();
    bytes_ = nullptr;
    length_ = 0;
}

// A null buffer leaves the data empty whatever length is given. Otherwise the length is taken as
// given, without being checked against the buffer.
void data::replace(buffer_ptr buffer, std::size_t length) noexcept {
    release();
    if (!buffer) return;
    owned_ = std::move(buffer);
    bytes_ = owned_.get();
    length_ = length;
}

// The buffer is then owned through buffer_ptr, the same way as the malloc memory allocate_buffer
// returns.
void data::adopt_malloced(void* buffer, std::size_t length) noexcept {
    replace(buffer_ptr(static_cast<std::uint8_t*>(buffer)), length);
}

// A null span leaves the data empty even with a nonzero size. The bytes are not owned, so take
// returns an empty pointer afterwards.
void data::borrow(std::span<std::uint8_t> bytes) noexcept {
    release();
    if (bytes.data() == nullptr) return;
    bytes_ = bytes.data();
    length_ = bytes.size();
}

// Zero length gets an empty pointer from allocate_buffer, and replace then holds nothing; the
// result is read from empty() after that.
bool data::allocate(std::size_t length) noexcept {
    replace(allocate_buffer(length), length);
    return !empty();
}

// Because allocating zero bytes fails, an empty span returns false with nothing copied.
bool data::assign(std::span<const std::uint8_t> bytes) noexcept {
    if (!allocate(bytes.size())) return false;
    std::memcpy(bytes_, bytes.data(), bytes.size());
    return true;
}

// Returns whatever is owned and empties the data, including a borrowed view.
buffer_ptr data::take() noexcept {
    buffer_ptr out = std::move(owned_);
    release();
    return out;
}

}  // namespace pix
