// The camera-raw decoder: one object for one run over LibRaw, asked through its
// typed runs (identification, the embedded thumbnail, the half-size decode) or,
// like the classic command-line raw decoder, by an argument list (main and
// thumbnail_main, thin adapters over the same runs). Nothing is written to a file: the
// decoded image or the embedded thumbnail goes into a bitmap, the size and
// orientation into an image_info, the camera's values into raw_camera_values.
// Every file of a run gets a new LibRaw object, so nothing a file leaves
// behind (also after a fault on a damaged one) reaches the next. Runs on
// different objects may go on side by side.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/image_options.h"

namespace pix {

class libraw_file;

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

// A buffer for a whole decoded picture. Large ones are asked for in 2 MiB pages: a fresh
// 36 MB picture in 4 KiB pages costs about 9,000 page faults, which took as long as a third of
// the decode. Null when the memory is refused.
buffer_ptr raw_picture_buffer(std::size_t bytes);

// Where this process's decodes put their whole pictures: by default each in a buffer of its
// own (raw_picture_buffer); with a place set (the raw worker's answer file), in the memory it
// gives for a picture of `bytes` bytes (null: refused), which the picture then borrows. Null:
// back to the default.
using raw_picture_place = std::span<std::uint8_t> (*)(std::size_t bytes) noexcept;
void set_raw_picture_place(raw_picture_place place) noexcept;

// Called with the pixels a file declares (its sensor's or its thumbnail's, the larger) each
// time a run has opened one; null: nobody (the raw worker tells the program, which bounds the
// run's time by them).
void set_raw_open_observer(void (*observer)(std::uint64_t pixels) noexcept) noexcept;

// The Exif orientation of a decoder flip code; codes outside 0..7 give 1.
unsigned exif_orientation_of_flip(int flip);

// A flip code given in degrees (option -t) as the decoder's code: 90 gives 6,
// 180 gives 3, 270 gives 5; a code 0 to 7 stays.
int normalise_flip(int flip);

class raw_decoder {
  public:
    raw_decoder();
    ~raw_decoder();
    raw_decoder(const raw_decoder&) = delete;
    raw_decoder& operator=(const raw_decoder&) = delete;

    // Output members, set by the caller before the run (null: not wanted).
    int mode = 0;        // the request's fast value; carried for the caller
    int size = 0;        // the requested size; carried for the caller
    int pixel_type = 0;  // the requested pixel type; carried for the caller
    bool read_icc = false;
    bool apply_orientation = false;         // thumbnail_main turns the thumbnail upright
    read_image_options* options = nullptr;  // the request; the JPEG thumbnail decodes with it
    unsigned* orientation = nullptr;        // the Exif orientation of the file
    double* temperature = nullptr;          // carried for the caller; never written
    bitmap* destination = nullptr;          // the decoded image or thumbnail
    image_info* info = nullptr;             // size and orientation of an identification
    raw_camera_values* camera = nullptr;    // camera values of an identification
    // The file, already open for reading (the caller's; -1: the runs open the path, which is
    // then only the file's name in the log). The raw worker reads what it is handed.
    int source = -1;

    // Sets the request members from the read options: mode, size, pixel type, profile and
    // turning, the options themselves, and their result as the destination.
    void take_request(read_image_options& request);

    // The typed runs, each on a new LibRaw object, in a raw worker unless the raw decoding
    // runs in this process (raw_workers.h); false when the file gives nothing (the reason is
    // logged).
    // Identification: info and camera, when the file has a camera make.
    [[nodiscard]] bool identify(const std::string& path);
    // The embedded thumbnail into the destination; the file's orientation into
    // `orientation`, and the thumbnail turned upright when apply_orientation is
    // set.
    [[nodiscard]] bool extract_thumbnail(const std::string& path);
    // The system's decode (raw_arguments.h's options: half size, 16-bit sRGB
    // samples in the machine's byte order, interpolation quality 2, not turned,
    // the camera's white balance and embedded profile) into the destination;
    // the file's orientation, read before decoding, into `orientation`.
    [[nodiscard]] bool decode_half_size(const std::string& path);

    // A run over argv[1..]: options, then file paths. Identification ("-i")
    // fills info and camera when the file has a camera make; otherwise each
    // file is decoded into the destination through write_ppm_tiff (and its
    // orientation, read before decoding, goes to `orientation`). 0 when the
    // last file was processed, 1 otherwise.
    int main(int argc, const char* const* argv);
    // The same argument language; always extracts the embedded thumbnail into
    // the destination, puts the file's orientation into `orientation` and
    // turns the thumbnail upright when apply_orientation is set.
    int thumbnail_main(int argc, const char* const* argv);
    // The output stage of a decode: the rows of the processed image, through
    // the gamma curve for the histogram's white value, in the output's final
    // orientation, straight into the destination (RGB 16-bit for 16-bit
    // output, RGB 8-bit otherwise; grey is copied into the three channels;
    // 16-bit samples are held to 65534). `output` is the decoder's standard
    // output and is not written.
    void write_ppm_tiff(std::FILE* output);
    // The thumbnail writers for 8-bit RGB, 16-bit RGB (high bytes kept) and
    // JPEG thumbnails; each leaves the destination empty when the thumbnail
    // does not give a picture.
    void thumbnail_to_bitmap();
    void thumbnail16_to_bitmap();
    void jpeg_thumbnail_to_bitmap();

  private:
    enum class task { decode, thumbnail, identify };
    // A typed run as a job of a raw worker, its answers put where this run's would go.
    [[nodiscard]] bool run_apart(task what, const std::string& path);
    // A new LibRaw object for the next file; false when it cannot be made.
    [[nodiscard]] bool start_file();
    // One file's run on the LibRaw object set up for it, which is then let go;
    // false when the file gives nothing or LibRaw throws (thrown_ then says so).
    [[nodiscard]] bool run(task what, const std::string& path, bool verbose);
    // The argument list's runs (every file as `thumbnail` or the options say):
    // 0 when the last file gave its result, 1 when it did not, 2 when the
    // options do not parse, -1 when LibRaw threw.
    int run_command_line(int argc, const char* const* argv, bool thumbnail);
    [[nodiscard]] bool open(const std::string& path);
    [[nodiscard]] bool identify_open(const std::string& path);
    [[nodiscard]] bool decode_open(const std::string& path, bool verbose);
    [[nodiscard]] bool thumbnail_open(const std::string& path);
    void turn_thumbnail();
    void thumbnail_rgb(bool sixteen);

    std::unique_ptr<libraw_file> file_;  // the current file's LibRaw object
    int file_flip_ = -1;                 // the flip code read from the last file
    bool thrown_ = false;                // LibRaw threw during the last run
};

// An identification run (raw_decoder::identify): the camera values and the
// file's Exif orientation; empty when the decoder cannot open the file as a raw
// file or finds no camera make ("Cannot decode file %s" in the log).
struct raw_identity {
    raw_camera_values camera;
    unsigned orientation = 1;
};
[[nodiscard]] std::optional<raw_identity> raw_identify(const std::string& path);

}  // namespace pix
