/*
 * Maps TIFF and Exif tag numbers, GPS tag numbers and IPTC dataset numbers to display names, using
 * three constant tables and one linear lookup. Each public function searches only its own table,
 * so the same number can mean different things. For example, 5 is "Title" as an IPTC dataset but
 * "GPSAltitudeRef" as a GPS tag. A number with no row gives an empty view.
 */
#include "metadata/tag_names.h"

namespace meta {
namespace {

// Names are string literals, so the views that the lookups return stay valid for the whole run.
struct name_row {
    std::uint32_t number;
    std::string_view name;
};

// lookup scans every row, so the order of rows only matters where a number repeats, and there the
// first row wins: 37396 gives "SubjectLocation" and never "SubjectArea". Some names also belong to
// two numbers, such as "FlashEnergy" under 37387 and 41483, so a name does not lead back to a
// single number.
constexpr name_row tiff_names[] = {
    {254, "NewSubfileType"}, {255, "SubfileType"}, {256, "ImageWidth"}, {257, "ImageLength"},
    {258, "BitsPerSample"}, {259, "Compression"}, {262, "PhotometricInterpretation"},
    {263, "Thresholding"}, {264, "CellWidth"}, {265, "CellLength"}, {266, "FillOrder"},
    {269, "DocumentName"}, {270, "ImageDescription"}, {271, "Make"}, {272, "Model"},
    {273, "StripOffsets"}, {274, "Orientation"}, {277, "SamplesPerPixel"}, {278, "RowsPerStrip"},
    {279, "StripByteCounts"}, {280, "MinSampleValue"}, {281, "MaxSampleValue"},
    {282, "XResolution"}, {283, "YResolution"}, {284, "PlanarConfiguration"}, {285, "PageName"},
    {286, "XPosition"}, {287, "YPosition"}, {288, "FreeOffsets"}, {289, "FreeByteCounts"},
    {290, "GrayResponseUnit"}, {291, "GrayResponseCurve"}, {292, "T4Options"}, {293, "T6Options"},
    {296, "ResolutionUnit"}, {297, "PageNumber"}, {301, "TransferFunction"}, {305, "Software"},
    {306, "DateTime"}, {315, "Artist"}, {316, "HostComputer"}, {317, "Predictor"},
    {318, "WhitePoint"}, {319, "PrimaryChromaticities"}, {320, "ColorMap"},
    {321, "HalftoneHints"}, {322, "TileWidth"}, {323, "TileLength"}, {324, "TileOffsets"},
    {325, "TileByteCounts"}, {330, "SubIFDs"}, {332, "InkSet"}, {333, "InkNames"},
    {334, "NumberOfInks"}, {336, "DotRange"}, {337, "TargetPrinter"}, {338, "ExtraSamples"},
    {339, "SampleFormat"}, {340, "SMinSampleValue"}, {341, "SMaxSampleValue"},
    {342, "TransferRange"}, {347, "JPEGTables"}, {512, "JPEGProc"},
    {513, "JPEGInterchangeFormat"}, {514, "JPEGInterchangeFormatLength"},
    {515, "JPEGRestartInterval"}, {517, "JPEGLosslessPredictors"}, {518, "JPEGPointTransforms"},
    {519, "JPEGQTables"}, {520, "JPEGDCTables"}, {521, "JPEGACTables"},
    {529, "YCbCrCoefficients"}, {530, "YCbCrSubSampling"}, {531, "YCbCrPositioning"},
    {532, "ReferenceBlackWhite"}, {33421, "CFARepeatPatternDim"}, {33422, "CFAPattern"},
    {33423, "BatteryLevel"}, {33432, "Copyright"}, {33434, "ExposureTime"}, {33437, "FNumber"},
    {33723, "IPTC/NAA"}, {34665, "ExifOffset"}, {34675, "InterColourProfile"},
    {34850, "ExposureProgram"}, {34852, "SpectralSensitivity"}, {34853, "GPSInfo"},
    {34855, "ISOSpeedRatings"}, {34856, "OECF"}, {34857, "Interlace"}, {34858, "TimeZoneOffset"},
    {34859, "SelfTimerMode"}, {36864, "ExifVersion"}, {36867, "DateTimeOriginal"},
    {36868, "DateTimeDigitized"}, {37121, "ComponentsConfiguration"},
    {37122, "CompressedBitsPerPixel"}, {37377, "ShutterSpeedValue"}, {37378, "ApertureValue"},
    {37379, "BrightnessValue"}, {37380, "ExposureBiasValue"}, {37381, "MaxApertureValue"},
    {37382, "SubjectDistance"}, {37383, "MeteringMode"}, {37384, "LightSource"}, {37385, "Flash"},
    {37386, "FocalLength"}, {37387, "FlashEnergy"}, {37388, "SpatialFrequencyResponse"},
    {37389, "Noise"}, {37390, "FocalPlaneXResolution"}, {37391, "FocalPlaneYResolution"},
    {37392, "FocalPlaneResolutionUnit"}, {37393, "ImageNumber"},
    {37394, "SecurityClassification"}, {37395, "ImageHistory"}, {37396, "SubjectLocation"},
    {37397, "ExposureIndex"}, {37398, "TIFF/EPStandardID"}, {37399, "SensingMethod"},
    {37396, "SubjectArea"}, {37500, "MakerNote"}, {37510, "UserComment"}, {37520, "SubSecTime"},
    {37521, "SubSecTimeOriginal"}, {37522, "SubSecTimeDigitized"}, {37724, "ImageSourceData "},
    {40960, "FlashpixVersion"}, {40961, "ColorSpace"}, {40962, "PixelXDimension"},
    {40963, "PixelYDimension"}, {40964, "RelatedSoundFile"}, {41483, "FlashEnergy"},
    {41484, "SpatialFrequencyResponse"}, {41486, "FocalPlaneXResolution"},
    {41487, "FocalPlaneYResolution"}, {41488, "FocalPlaneResolutionUnit"},
    {41492, "SubjectLocation"}, {41493, "ExposureIndex"}, {41495, "SensingMethod"},
    {41728, "FileSource"}, {41729, "SceneType"}, {41730, "CFAPattern"}, {41985, "CustomRendered"},
    {41986, "ExposureMode"}, {41987, "WhiteBalance"}, {41988, "DigitalZoomRatio"},
    {41989, "FocalLengthIn35mmFilm"}, {41990, "SceneCaptureType"}, {41991, "GainControl"},
    {41992, "Contrast"}, {41993, "Saturation"}, {41994, "Sharpness"},
    {41995, "DeviceSettingDescription"}, {41996, "SubjectDistanceRange"},
    {42016, "ImageUniqueID"}, {50706, "DNGVersion"}, {50707, "DNGBackwardVersion"},
    {50708, "DNG UniqueCameraModel"},
};

// Numbers 1 to 30 without gaps. Number 0 has no row, so gps_tag_name(0) is empty, which keys::gps
// handles by spelling that key out.
constexpr name_row gps_names[] = {
    {1, "GPSLatitudeRef"}, {2, "GPSLatitude"}, {3, "GPSLongitudeRef"}, {4, "GPSLongitude"},
    {5, "GPSAltitudeRef"}, {6, "GPSAltitude"}, {7, "GPSTimeStamp"}, {8, "GPSSatellites"},
    {9, "GPSStatus"}, {10, "GPSMeasureMode"}, {11, "GPSDOP"}, {12, "GPSSpeedRef"},
    {13, "GPSSpeed"}, {14, "GPSTrackRef"}, {15, "GPSTrack"}, {16, "GPSImgDirectionRef"},
    {17, "GPSImgDirection"}, {18, "GPSMapDatum"}, {19, "GPSDestLatitudeRef"},
    {20, "GPSDestLatitude"}, {21, "GPSDestLongitudeRef"}, {22, "GPSDestLongitude"},
    {23, "GPSDestBearingRef"}, {24, "GPSDestBearing"}, {25, "GPSDestDistanceRef"},
    {26, "GPSDestDistance"}, {27, "GPSProcessingMethod"}, {28, "GPSAreaInformation"},
    {29, "GPSDateStamp"}, {30, "GPSDifferential"},
};

// Names here contain spaces and hyphens, unlike the other two tables. Numbers 4 and 225 share the
// name "Intellectual Genre".
constexpr name_row iptc_names[] = {
    {4, "Intellectual Genre"}, {5, "Title"}, {7, "Status"}, {10, "Urgency"}, {12, "Subject Code"},
    {15, "Category"}, {20, "Supplemental Category"}, {22, "Event"}, {25, "Keyword"},
    {40, "Instructions"}, {55, "Date Created"}, {60, "Time Created"},
    {62, "Digital Date Created"}, {63, "Digital Time Created"}, {80, "Creator"},
    {85, "Creator Jobtitle"}, {90, "City"}, {92, "Location"}, {95, "Province-State"},
    {100, "ISO Country Code"}, {101, "Country"}, {103, "Job ID"}, {105, "Headline"},
    {110, "Provider"}, {115, "Source"}, {116, "Copyright Notice"}, {118, "People"},
    {120, "Description"}, {122, "Description Writer"}, {224, "IPTC Scene"},
    {225, "Intellectual Genre"}, {226, "Right Usage Terms"}, {227, "URL"}, {242, "Rating"},
};

// N comes from the array's type, so each table needs no separate count. The search stops at the
// first matching row and falls through to an empty view when none matches.
template <std::size_t N>
std::string_view lookup(const name_row (&rows)[N], std::uint32_t number)
{
    for (const name_row& row : rows)
        if (row.number == number)
            return row.name;
    return {};
}

}  // namespace

// An unknown number gives an empty view rather than an error: iptc_dataset_key(3) and
// tiff_tag_name(0) are both empty.
std::string_view tiff_tag_name(std::uint32_t number) { return lookup(tiff_names, number); }
std::string_view gps_tag_name(std::uint32_t number) { return lookup(gps_names, number); }
std::string_view iptc_dataset_key(std::uint32_t number) { return lookup(iptc_names, number); }

}  // namespace meta
