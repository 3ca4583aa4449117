// The sensor data of a CR2 file: the raw directory (IFD3) found through the file's own TIFF
// parser, its strips read with their bounds checked and decoded as lossless data.
#pragma once

#include <string>

#include "imaging/cr2/cr2_parse.h"

namespace pix::cr2 {

// Reads the camera's values from IFD0 and the sensor data from IFD3 into the record (sensor
// samples, raw width and height of the whole sensor, precision, component count); the trim
// borders are left to set_canon_trim. False, with the reason in the log, when the file cannot
// be opened, is not TIFF-structured, has no fourth directory or no strips there, or the data
// lies outside the file or does not decode.
[[nodiscard]] bool read_cr2_raw_data(const std::string& path, cr2_record& record);

}  // namespace pix::cr2
