// LibRaw as the raw decoder uses it: one object for one file, with the exact
// capture-date text taken from the library's Exif callback, its reports of
// damaged data sent to the log, a look at which thumbnail reader it chose, and
// its output stage (white point, gamma curve and flip index) opened up so the
// decoder can write the image straight into a bitmap.
#pragma once

#include <libraw.h>

#include <cstdint>
#include <string>

namespace pix {

// The capture-date texts met while the library reads the file's directories.
struct raw_date_capture {
    std::string original;  // Exif DateTimeOriginal (0x9003)
    std::string modified;  // DateTime (0x132) of a TIFF directory
};

class libraw_file : public LibRaw {
  public:
    // Options at the library's defaults, except the highlight maximum: the
    // library would lower the white level to the brightest sample found
    // (threshold 0.75), which the decoder never did.
    libraw_file();
    libraw_file(const libraw_file&) = delete;
    libraw_file& operator=(const libraw_file&) = delete;
    ~libraw_file() override;

    // Whether unpack_thumb may run: the file has no thumbnail (the library
    // then says so itself), or it is a JPEG or RGB samples of 8 or 16 bits.
    // Layered, Rollei and sensor-like thumbnails are not extracted: LibRaw 0.20
    // reads a layered one of a damaged file past the end of its buffer.
    [[nodiscard]] bool thumbnail_may_be_unpacked() const;
    // A thumbnail that would be decoded like sensor data.
    [[nodiscard]] bool thumbnail_is_sensor_data() const;
    // unpack_thumb, with the bytes of a JPEG or 8-bit RGB thumbnail that lie past the end of
    // a file cut short set to zero, as in a fresh process: the library reads such a thumbnail
    // into memory it leaves unset and takes the missing bytes from wherever they were.
    int unpack_thumbnail();

    // The capture time: the camera's own text, else the library's time stamp
    // (made from local time) taken back to local time, else empty.
    std::string capture_time() const;

    // The output stage after dcraw_process. prepare_output builds the gamma
    // curve for the white value that the histogram gives (as the decoder
    // does) and returns the output width and height, exchanged when the flip
    // turns the image by a quarter; false when there is no processed image.
    [[nodiscard]] bool prepare_output(int& width, int& height);
    // The curve value of a processed sample.
    std::uint16_t curve_at(std::uint16_t sample) const { return imgdata.color.curve[sample]; }
    // The processed image's index of output pixel (row, col) before the flip
    // and the steps between neighbours; valid between prepare_output and
    // finish_output.
    int output_index(int row, int col) { return flip_index(row, col); }
    void finish_output();

  private:
    raw_date_capture dates_;
    int saved_iheight_ = 0;
    int saved_iwidth_ = 0;
    bool output_open_ = false;
};

}  // namespace pix
