// Camera raw files through LibRaw: identification (camera values, size and
// orientation without decoding), the embedded thumbnail, and the half-size
// 16-bit decode. Every call uses its own decoder object, so calls may run on
// any thread.
#pragma once

#include <optional>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/image_options.h"

namespace pix {

// The camera values of a raw file, as identification reads them.
struct raw_camera_values {
    int width = 0;  // the decoder's output size before any turn
    int height = 0;
    std::string make;
    std::string model;
    std::string capture_time;   // "YYYY:MM:DD HH:MM:SS" as the camera wrote it; empty: unknown
    float iso = 0.0f;           // 0: unknown, as for the three below
    float shutter = 0.0f;       // seconds
    float aperture = 0.0f;      // f-number
    float focal_length = 0.0f;  // millimetres
};

struct raw_identity {
    raw_camera_values camera;
    unsigned orientation = 1;  // Exif orientation, from the file's flip code
};

// The Exif orientation of a decoder flip code; codes outside 0..7 give 1.
unsigned exif_orientation_of_flip(int flip);

// Opens the file only. Empty when the decoder cannot open it as a raw file or
// finds no camera make ("Cannot decode file %s\n" on standard error).
std::optional<raw_identity> raw_identify(const std::string& path);

// The embedded thumbnail into options.result: a JPEG preview decoded for the
// options' size, or an 8-bit (or 16-bit, high bytes kept) RGB bitmap as RGB
// 8-bit. options.orientation receives the file's orientation (also when there
// is no thumbnail) and the thumbnail is turned upright when the options ask
// for it. False, with the result empty, when nothing was extracted ("%s has no
// thumbnail.\n" when the file has none).
bool raw_read_thumbnail(const std::string& path, read_image_options& options);

// Decodes the file at half size (CFA sensors; others at full size) into RGB
// 16-bit: camera white balance, the embedded colour profile, sRGB output,
// the decoder's automatic brightening, not turned. A monochrome sensor's grey
// is copied into the three channels; samples are held to 65534. `orientation`
// receives the file's orientation, read before decoding. False, with `out`
// empty, when nothing was decoded.
bool raw_decode_half_size(const std::string& path, bitmap& out, unsigned& orientation);

}  // namespace pix
