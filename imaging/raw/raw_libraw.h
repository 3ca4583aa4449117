// LibRaw as the raw decoder uses it: one object for one file, with the exact
// capture-date text taken from the library's Exif callback, its reports of
// damaged data sent to the log, a look at which thumbnail reader it chose,
// zeros in every buffer of the library wherever the file gives no bytes (the
// raw buffer, row buffers, profile, thumbnail), a refusal of what the library
// would decode through memory it never sets, and its output stage (white
// point, gamma curve and flip index) opened up so the decoder can write the
// image straight into a bitmap.
#pragma once

#include <libraw.h>

#include <cstddef>
#include <cstdint>
#include <memory>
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

    // open_file through a stream of the object's own (the library's stream for the file's
    // size), which lets unpack_raw see the moment the raw buffer is taken and bounds the reads
    // past the end of the file (raw_past_end.h): past the bound every read ends in the
    // library's I/O error, so open, unpack and unpack_thumb return it. Every read of that
    // stream that the file cannot fill sets the rest of the reader's buffer to zero: several
    // of the library's decoders read rows, profiles and thumbnails into buffers of their own
    // without looking at what the read gave, and would take the rest from whatever the process
    // freed there before. LibRaw's codes.
    int open_path(const std::string& path);
    // The same for a regular file the process holds open (`fd` stays the caller's; `name` is
    // its name for the log): the raw worker opens nothing by path.
    int open_descriptor(int fd, const std::string& name);
    // Whether this file's run went over its bound of reads past the end.
    [[nodiscard]] bool read_far_past_end() const { return short_reads_ > short_read_limit_; }
    // unpack, with the raw buffer set to zero between the library taking it and the decoder
    // filling it. The library takes that buffer with malloc, and a decoder that meets a file
    // holding less than it declares (tiles past the end, a cut-short file) leaves the rest as
    // it was: the bytes of whatever the process freed there before. A lossy DNG whose opcode
    // list does not give each colour's curve is refused (LIBRAW_FILE_UNSUPPORTED): the library
    // would map its samples through curves it never sets. Needs open_path.
    int unpack_raw();

    // Before dcraw_process: an embedded colour profile (camera_profile "embed") from which
    // Little CMS cannot make the transform to sRGB is dropped, and the picture is processed
    // without it (the library would transform through the transform it failed to make);
    // false when that was done. Other files are left as they are.
    bool drop_unusable_profile();

    // Whether unpack_thumb may run: the file has no thumbnail (the library
    // then says so itself), or it is a JPEG or RGB samples of 8 or 16 bits.
    // Layered, Rollei and sensor-like thumbnails are not extracted: LibRaw 0.20
    // reads a layered one of a damaged file past the end of its buffer.
    [[nodiscard]] bool thumbnail_may_be_unpacked() const;
    // A thumbnail that would be decoded like sensor data.
    [[nodiscard]] bool thumbnail_is_sensor_data() const;
    // The colours per pixel of the unpacked thumbnail. The library leaves the count at 0 for an
    // 8-bit RGB thumbnail it gathers from several strips; when every strip lies within the file
    // and they make the whole thumbnail, the count is its directory's samples per pixel.
    [[nodiscard]] int thumbnail_colors() const;
    // unpack_thumb, with the bytes of a JPEG or 8-bit RGB thumbnail that the file does not
    // hold set to zero: those past the end of a file cut short (the stream's reads), and
    // those of strips the library skips because they lie past the end.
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
    template <class Stream>
    class watched_stream;
    // The open of either: the stream `make` gives for a file of `file_bytes` bytes.
    template <class MakeStream>
    int open_stream(std::uint64_t file_bytes, MakeStream make);
    // Called by the input stream before every seek: the library seeks to the raw data right
    // after taking the raw buffer and before its decoder writes a sample.
    void before_seek();
    // Called by the input stream before every read and after one that gave less than asked:
    // throws the library's end-of-file error once the run is over its bound.
    void before_read() const;
    void after_short_read();
    // Called by the input stream after every read, with the reader's `bytes` bytes filled.
    void after_read(unsigned char* buffer, std::size_t bytes) noexcept;
    // For the library's lossy DNG decoder: whether it will have set the curve of each colour
    // when it maps the samples; false for an opcode list without MapPolynomial entries for all
    // three colours, or one that runs past the end of the file.
    [[nodiscard]] bool lossy_curves_are_set();

    std::unique_ptr<LibRaw_abstract_datastream> input_;  // the library holds it, not owns it
    bool clear_raw_buffer_ = false;
    std::uint64_t short_reads_ = 0;
    std::uint64_t short_read_limit_ = 0;
    bool reading_sony_rows_ = false;  // the Sony ARW2 decoder reads its rows
    bool reading_thumbnail_ = false;  // unpack_thumbnail runs
    std::size_t thumbnail_bytes_ = 0;  // bytes read while it runs
    raw_date_capture dates_;
    int saved_iheight_ = 0;
    int saved_iwidth_ = 0;
    bool output_open_ = false;
};

}  // namespace pix
