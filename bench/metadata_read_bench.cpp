// Speed of the metadata reader beside exiv2: one camera-like JPEG (a 3000 x 2000 photo with
// an Exif thumbnail, camera Exif and GPS tags, IPTC and XMP written by exiftool) is copied
// into N files; meta::read_metadata reads every file in this process (each file inside its
// own start and end of the XMP toolkit, as a metadata request of the server does, and again
// inside one start for all files, as a listing request and exiv2's one process do), and one
// exiv2 invocation, exiv2 -pa, prints every tag of the same files. Both write their output to
// /dev/null. Prints the medians and their ratios.
//
//   ./scripts/bench-metadata-read.sh [--files N] [--runs N]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/jpeg/jpeg_encode.h"
#include "metadata/read_metadata.h"
#include "metadata/tag.h"
#include "metadata/xmp_toolkit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double milliseconds_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a program with its standard output (and, when asked, its error output) sent to
// /dev/null; true when it exits with status 0.
bool run(std::vector<std::string> args, bool quiet_errors = false) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet_errors)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                    waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

// A photo-like RGB image: gradients, blocks and a little noise, so that it compresses as a
// photo does.
std::vector<std::uint8_t> photo_pixels(int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t state = 2463534242u;
    std::size_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = static_cast<int>(state & 7) - 4;
            const int band = ((x / 97) ^ (y / 61)) & 3;
            rgb[i++] = static_cast<std::uint8_t>(std::clamp(60 + x * 120 / width + band * 18 + noise, 0, 255));
            rgb[i++] = static_cast<std::uint8_t>(std::clamp(80 + y * 100 / height + noise, 0, 255));
            rgb[i++] = static_cast<std::uint8_t>(std::clamp(150 - x * 80 / width + band * 9 + noise, 0, 255));
        }
    return rgb;
}

bool write_jpeg(const fs::path& path, int width, int height, int quality) {
    pix::data out;
    if (!pix::encode_jpeg_buffer(photo_pixels(width, height), width, height, quality, 1, 72, out))
        return false;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.bytes()), static_cast<std::streamsize>(out.length()));
    return static_cast<bool>(file);
}

// What a camera and a photo editor leave in a file: IFD0, Exif, GPS and interoperability
// directories, a thumbnail, IPTC datasets and an XMP packet.
const std::vector<std::string> camera_tags = {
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

}  // namespace

int main(int argc, char** argv) {
    int files = 1000, runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--files") == 0)
            files = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    std::string pattern = (fs::temp_directory_path() / "read-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path dir = pattern;
    auto fail = [&](const char* message) {
        std::fprintf(stderr, "%s\n", message);
        fs::remove_all(dir);
        return 1;
    };

    std::printf("Generating a 3000 x 2000 JPEG with camera Exif, GPS, IPTC and XMP...\n");
    const fs::path master = dir / "master.jpg", thumbnail = dir / "thumbnail.jpg";
    if (!write_jpeg(master, 3000, 2000, 92) || !write_jpeg(thumbnail, 160, 120, 85))
        return fail("could not encode the photo");
    if (!run({"exiv2", "--version"})) return fail("exiv2 is not installed");
    std::vector<std::string> exiftool = {"exiftool", "-q", "-overwrite_original",
                                         "-ThumbnailImage<=" + thumbnail.string()};
    exiftool.insert(exiftool.end(), camera_tags.begin(), camera_tags.end());
    exiftool.push_back(master.string());
    if (!run(exiftool)) return fail("exiftool failed");

    std::vector<std::string> paths;
    fs::create_directories(dir / "set");
    for (int i = 0; i < files; ++i) {
        const fs::path p = dir / "set" / ("IMG_" + std::to_string(1000 + i) + ".JPG");
        fs::copy_file(master, p);
        paths.push_back(p.string());
    }
    std::size_t tag_count = 0;
    {
        meta::xmp_initialize();
        meta::tag_list tags;
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        meta::read_metadata(paths.front(), tags);
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(null);
        meta::xmp_terminate();
        tag_count = tags.size();
    }
    std::printf("%d files of %.2f MB, %zu tags each, %d runs\n\n", files,
                static_cast<double>(fs::file_size(master)) / 1e6, tag_count, runs);
    std::fflush(stdout);

    // Our reads, with the reader's diagnostics (standard output) sent to /dev/null as exiv2's
    // listing is; the toolkit started once for all files, or once for each file.
    auto read_all = [&](bool start_per_file) {
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        std::size_t total = 0;
        const auto start = clock_type::now();
        if (!start_per_file) meta::xmp_initialize();
        for (const auto& p : paths) {
            if (start_per_file) meta::xmp_initialize();
            meta::tag_list tags;
            meta::read_metadata(p, tags);
            total += tags.size();
            if (start_per_file) meta::xmp_terminate();
        }
        if (!start_per_file) meta::xmp_terminate();
        std::fflush(stdout);
        const double ms = milliseconds_since(start);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(null);
        return total == tag_count * paths.size() ? ms : -1.0;
    };
    std::vector<double> once, per_file, exiv2;
    for (int r = 0; r < runs; ++r) {
        // Alternate which one goes first, so that neither always meets a warmer cache.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (r % 2 == 0)) {
                once.push_back(read_all(false));
                per_file.push_back(read_all(true));
                if (once.back() < 0 || per_file.back() < 0) return fail("a read gave other tags");
            } else {
                std::vector<std::string> args = {"exiv2", "-pa"};
                args.insert(args.end(), paths.begin(), paths.end());
                const auto start = clock_type::now();
                // exiv2 ends with a status other than 0 when a file lacks some block.
                run(args, true);
                exiv2.push_back(milliseconds_since(start));
            }
        }
    }
    fs::remove_all(dir);

    const double a = median(once), c = median(per_file), b = median(exiv2);
    std::printf("%-50s %9.1f ms  (%.3f ms a file)\n", "meta::read_metadata, one toolkit start", a,
                a / files);
    std::printf("%-50s %9.1f ms  (%.3f ms a file)\n", "meta::read_metadata, a toolkit start a file",
                c, c / files);
    std::printf("%-50s %9.1f ms  (%.3f ms a file)\n", "exiv2 -pa (one process)", b, b / files);
    std::printf("ratio ours / exiv2: %.2fx with one start, %.2fx with a start a file "
                "(target at most 0.5x)\n",
                a / b, c / b);
    return 0;
}
