// The metadata a camera and a photo editor leave in a JPEG, as exiftool arguments, and the
// photo-like JPEG the metadata benchmarks tag with them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_photos.h"
#include "bench/bench_setup.h"
#include "bench/bench_timing.h"

namespace bench {

// A photo-like JPEG of that size and quality in the file.
inline bool write_jpeg(const std::filesystem::path& path, int width, int height, float quality) {
    const bytes jpeg = encode(make_photo(width, height, false), quality);
    return !jpeg.empty() && write_file(path.string(), jpeg);
}

// What a camera and a photo editor leave in a file: IFD0, Exif, GPS and interoperability
// directories, a thumbnail, IPTC datasets and an XMP packet.
inline const std::vector<std::string> camera_tags = {
    "-Make=Canon", "-Model=Canon EOS 5D Mark III", "-Orientation#=1", "-XResolution=72",
    "-YResolution=72", "-ResolutionUnit=inches", "-Software=Firmware Version 1.3.4",
    "-IFD0:ModifyDate=2023:06:14 18:22:41", "-Artist=Ann Example",
    "-Copyright=Copyright 2023 Ann Example", "-YCbCrPositioning=Co-sited",
    "-ExposureTime=1/250", "-FNumber=5.6", "-ExposureProgram=Aperture-priority AE", "-ISO=400",
    "-ExifVersion=0230", "-DateTimeOriginal=2023:06:14 18:22:41",
    "-CreateDate=2023:06:14 18:22:41", "-ShutterSpeedValue=1/250", "-ApertureValue=5.6",
    "-ExposureCompensation=-1/3", "-MaxApertureValue=4.0", "-MeteringMode=Multi-segment",
    "-Flash=Off, Did not fire", "-FocalLength=70", "-UserComment=Evening light",
    "-SubSecTime=00", "-SubSecTimeOriginal=00", "-SubSecTimeDigitized=00",
    "-FlashpixVersion=0100", "-ColorSpace=sRGB", "-ExifImageWidth=3000",
    "-ExifImageHeight=2000", "-FocalPlaneXResolution=3942.505133",
    "-FocalPlaneYResolution=3950.617284", "-FocalPlaneResolutionUnit=inches",
    "-CustomRendered=Normal", "-ExposureMode=Auto", "-WhiteBalance=Auto",
    "-SceneCaptureType=Standard", "-SerialNumber=012345678901",
    "-LensModel=EF24-105mm f/4L IS USM", "-LensSerialNumber=0000123456",
    "-InteropIndex=R98 - DCF basic file (sRGB)", "-InteropVersion=0100",
    "-GPSVersionID=2 3 0 0", "-GPSLatitudeRef=N", "-GPSLatitude=48 51 29.7",
    "-GPSLongitudeRef=E", "-GPSLongitude=2 17 40.2", "-GPSAltitudeRef=Above Sea Level",
    "-GPSAltitude=35.2", "-GPSTimeStamp=16:22:41", "-GPSDateStamp=2023:06:14",
    "-GPSMapDatum=WGS-84", "-IPTC:CodedCharacterSet=UTF8", "-IPTC:Headline=Evening on the river",
    "-IPTC:Caption-Abstract=Boats on the Seine in the last light of a June day",
    "-IPTC:Keywords=river", "-IPTC:Keywords=boats", "-IPTC:Keywords=Paris",
    "-IPTC:By-line=Ann Example", "-IPTC:City=Paris", "-IPTC:Country-PrimaryLocationName=France",
    "-IPTC:Credit=Ann Example", "-IPTC:Source=Own work",
    "-IPTC:CopyrightNotice=Copyright 2023 Ann Example", "-IPTC:DateCreated=2023:06:14",
    "-IPTC:TimeCreated=18:22:41+02:00", "-XMP-xmp:Rating=4", "-XMP-xmp:Label=Green",
    "-XMP-xmp:CreatorTool=Photo Editor 12.1", "-XMP-dc:Title=Evening on the river",
    "-XMP-dc:Description=Boats on the Seine in the last light of a June day",
    "-XMP-dc:Subject=river", "-XMP-dc:Subject=boats", "-XMP-dc:Subject=Paris",
    "-XMP-dc:Creator=Ann Example", "-XMP-dc:Rights=Copyright 2023 Ann Example",
    "-XMP-photoshop:Headline=Evening on the river", "-XMP-photoshop:City=Paris",
    "-XMP-photoshop:Country=France", "-XMP-photoshop:DateCreated=2023:06:14 18:22:41",
    "-XMP-aux:Lens=EF24-105mm f/4L IS USM", "-XMP-aux:SerialNumber=012345678901",
    "-XMP-xmpMM:DocumentID=xmp.did:0123456789abcdef",
    "-XMP-xmpMM:InstanceID=xmp.iid:fedcba9876543210",
};

// Writes "master.jpg" in the folder, a photo (3000 x 2000 unless told) tagged by exiftool with
// camera_tags and a thumbnail, and `count` copies of it in the folder's "set"; answers their
// paths. A step that fails leaves its reason in `error`.
inline std::vector<std::string> write_camera_set(const std::filesystem::path& dir, int count,
                                                 std::string& error, int width = 3000,
                                                 int height = 2000) {
    namespace fs = std::filesystem;
    const fs::path master = dir / "master.jpg", thumbnail = dir / "thumbnail.jpg";
    if (!write_jpeg(master, width, height, 92.0f) || !write_jpeg(thumbnail, 160, 120, 85.0f)) {
        error = "could not encode the photo";
        return {};
    }
    std::vector<std::string> tag = {"exiftool", "-q", "-overwrite_original",
                                    "-ThumbnailImage<=" + thumbnail.string()};
    tag.insert(tag.end(), camera_tags.begin(), camera_tags.end());
    tag.push_back(master.string());
    if (!run_child(tag).ok) {
        error = "exiftool failed";
        return {};
    }
    std::vector<std::string> paths;
    fs::create_directories(dir / "set");
    for (int i = 0; i < count; ++i) {
        const fs::path p = dir / "set" / ("IMG_" + std::to_string(1000 + i) + ".JPG");
        fs::copy_file(master, p);
        paths.push_back(p.string());
    }
    return paths;
}

}  // namespace bench
