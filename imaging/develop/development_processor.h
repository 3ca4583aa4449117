// `pix::development_processor`: develops a source bitmap into a destination by
// an HSL filter and the tone values of an RGB filter. Neighbourhood effects
// (blurred luminance for the unsharp mask, the vignetting mask) are prepared
// once per image in grey 16-bit work images and reused while their settings
// stay the same.
#pragma once

#include <atomic>

#include "imaging/bitmap.h"
#include "imaging/develop/filter_parameters.h"
#include "imaging/develop/hsl_filter.h"
#include "imaging/develop/rgb_filter.h"
#include "imaging/rect.h"

namespace pix {

class development_processor {
  public:
    // Null, or a flag another party may set to stop the work.
    const std::atomic<bool>* cancel_flag = nullptr;
    hsl_filter hsl;
    rgb_filter rgb;                      // source of the tone values
    double source_temperature = 5000.0;  // kelvin
    bitmap source;                       // set by the caller before prepare
    bitmap sharpen_image;                // grey 16-bit: blurred luminance of the source
    bitmap vignette_image;               // grey 16-bit: the vignetting mask

    struct applied_sharpening {
        double radius = 0.0;
        double amount = 0.0;
        double threshold = 0.0;
    };
    struct applied_vignette {
        double amount = 0.0;
        double midpoint = 0.0;
    };
    applied_sharpening applied_unsharp;   // values sharpen_image was built with
    applied_vignette applied_vignetting;  // values vignette_image was built with

    // After `source` is filled, before the filters are set: resets both filters
    // (the RGB bands to the source's type) and makes the next run rebuild every
    // active effect.
    void prepare();

    // Develops `source_area` of the source into `destination_area` of the
    // destination (already laid out; both areas the same size and inside their
    // bitmaps). Sources and destinations must be 8-bit or 16-bit RGB layouts
    // (types 3, 5, 7, 8, 10); for any other, or areas that do not fit, no pixel
    // is developed.
    void run(const rect& source_area, bitmap& destination, const rect& destination_area);

    // Resets the RGB bands' curves to the identity and bakes the RGB filter
    // into them for the source's type.
    void rebuild_rgb_bands();

    // When the RGB filter asks for automatic levels: its all-channel level
    // record takes the 1% and 99% points of the source's grey histogram.
    void auto_level();

  private:
    [[nodiscard]] bool cancelled() const {
        return cancel_flag != nullptr && cancel_flag->load(std::memory_order_relaxed);
    }
    void prepare_sharpen();
    void prepare_vignette();
    void prepare_white_balance();
};

// Convolves the luminance of the source's area (0, 0, w, h) into a grey 16-bit
// destination; the kernel window starts at the pixel and reflects at the right
// and bottom edges. The source must be an 8-bit or 16-bit RGB layout.
void convolve_luminance(const convolution_kernel& kernel, const bitmap& source, bitmap& destination,
                        int w, int h, const std::atomic<bool>* cancel = nullptr);
// The same over a grey 16-bit source.
void convolve_grey16(const convolution_kernel& kernel, const bitmap& source, bitmap& destination,
                     int w, int h, const std::atomic<bool>* cancel = nullptr);

// A radial mask into a grey 16-bit destination: 0 inside a radius set by the
// midpoint (percent) and growing linearly to 65280 at the image's reach.
void build_vignette_mask(double midpoint, bitmap& destination,
                         const std::atomic<bool>* cancel = nullptr);

// Moving averages of the luminance of `source` along the rows of an area whose
// first pixel is (x0, y0), and of a grey 16-bit source down its columns, into
// a grey 16-bit destination; the window is trunc(radius) pixels (at least 3,
// odd).
void box_blur_rows(const bitmap& source, int x0, int y0, bitmap& destination, const rect& area,
                   float radius, const std::atomic<bool>* cancel = nullptr);
void box_blur_columns(const bitmap& source, int x0, int y0, bitmap& destination, const rect& area,
                      float radius, const std::atomic<bool>* cancel = nullptr);

}  // namespace pix
