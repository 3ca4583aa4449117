// Parsing the raw decoder's options into LibRaw's parameters.
#include "imaging/raw/raw_options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "imaging/raw/raw_decoder.h"

namespace pix {

namespace {

// The options that take numbers, and how many each takes.
constexpr std::string_view numeric_options = "nbrkStqmHACg";
// Each digit is how many numbers the option at the same place in numeric_options takes: "-r" and
// "-A" take four, "-C" and "-g" take two, the rest one.
constexpr std::string_view numeric_counts = "114111111422";

// A null text, which value() gives past the end of argv, counts as not numeric, and so does a
// negative number such as "-1".
bool begins_with_digit(const char* text) {
    return text != nullptr && std::isdigit(static_cast<unsigned char>(text[0])) != 0;
}

// A message longer than the 64-byte buffer is cut short by snprintf.
std::string option_text(const char* format, char option) {
    char text[64];
    std::snprintf(text, sizeof text, format, option);
    return text;
}

}  // namespace

// Turns a rotation in degrees into the library's flip code. Adding 3600 keeps the remainder
// non-negative for angles down to -3600: -90 gives 3510 % 360 = 270, so 5. Any other value, such
// as the flip codes 0 to 7, is returned as given.
int normalise_flip(int flip) {
    switch ((flip + 3600) % 360) {
        case 270:
            return 5;
        case 180:
            return 3;
        case 90:
            return 6;
        default:
            return flip;
    }
}

void set_half_size_decode(libraw_output_params_t& p) {
    p.output_tiff = 1;                          // -T
    p.output_bps = 16;                          // -6
    p.output_color = 1;                         // -o 1
    p.user_qual = 2;                            // -q 2
    p.user_flip = 0;                            // -t 0
    p.use_camera_wb = 1;                        // -w
    p.camera_profile = const_cast<char*>("embed");  // -p embed (LibRaw only reads it)
    p.half_size = 1;                            // -h, which implies -f
    p.four_color_rgb = 1;
}

raw_command_line parse_raw_command_line(int argc, const char* const* argv,
                                        libraw_output_params_t& p) {
    raw_command_line line;
    // Starts at 1 to skip the program name in argv[0].
    int arg = 1;
    // Value i of the current option; null past the end.
    const auto value = [&](int i) { return arg + i < argc ? argv[arg + i] : nullptr; };
    // Past the end it gives "", which atof and atoi read as 0.
    const auto take = [&]() { return arg < argc ? argv[arg++] : ""; };
    // Options end at the first argument that is null or does not begin with '-' or '+'.
    while (arg < argc && argv[arg] != nullptr && (argv[arg][0] == '-' || argv[arg][0] == '+')) {
        const char sign = argv[arg][0];
        // Only the second character counts, so "-vv" acts as "-v". A lone "-" gives '\0' and ends
        // in the unknown-option error.
        const char option = argv[arg++][1];
        if (const auto at = numeric_options.find(option);
            option != '\0' && at != std::string_view::npos) {
            // Every number is checked before any is taken, so an option that fails here changes
            // nothing in `p`.
            for (int i = 0; i < numeric_counts[at] - '0'; ++i) {
                if (!begins_with_digit(value(i))) {
                    line.error = option_text("Non-numeric argument to \"-%c\"", option);
                    return line;
                }
            }
        }
        switch (option) {
            case 'n':
                p.threshold = static_cast<float>(std::atof(take()));
                break;
            case 'b':
                p.bright = static_cast<float>(std::atof(take()));
                break;
            case 'r':
                for (float& m : p.user_mul) m = static_cast<float>(std::atof(take()));
                break;
            case 'C':
                p.aber[0] = 1 / std::atof(take());
                p.aber[2] = 1 / std::atof(take());
                break;
            case 'g':
                p.gamm[0] = std::atof(take());
                p.gamm[1] = std::atof(take());
                // Stores the reciprocal of the given power unless it is zero: "-g 2.4 12.92"
                // leaves gamm[0] about 0.4167 and gamm[1] 12.92.
                if (p.gamm[0] != 0) p.gamm[0] = 1 / p.gamm[0];
                break;
            case 'k':
                p.user_black = std::atoi(take());
                break;
            case 'S':
                p.user_sat = std::atoi(take());
                break;
            case 't':
                // Accepts either degrees or a flip code.
                p.user_flip = normalise_flip(std::atoi(take()));
                break;
            case 'q':
                p.user_qual = std::atoi(take());
                break;
            case 'm':
                p.med_passes = std::atoi(take());
                break;
            case 'H':
                p.highlight = std::atoi(take());
                break;
            case 's':
                // 's' is not among the numeric options, so a non-numeric value reads as 0. The
                // sign is dropped, so "-s -2" selects shot 2.
                p.shot_select = static_cast<unsigned>(std::abs(std::atoi(take())));
                break;
            case 'o': {
                const char* v = take();
                // Only a single digit is a colour-space index. Anything else, such as "10" or a
                // file name, is an output profile whose text stays in argv.
                if (begins_with_digit(v) && v[1] == '\0')
                    p.output_color = v[0] - '0';
                else
                    p.output_profile = const_cast<char*>(v);
                break;
            }
            case 'p':
                p.camera_profile = const_cast<char*>(take());
                break;
            case 'P':
                p.bad_pixels = const_cast<char*>(take());
                break;
            case 'K':
                p.dark_frame = const_cast<char*>(take());
                break;
            case 'e':
                line.thumbnail_only = true;
                break;
            case 'i':
                line.identify_only = true;
                break;
            case 'v':
                line.verbose = true;
                break;
            case 'h':
                p.half_size = 1;  // "-h" implies "-f"
                p.four_color_rgb = 1;
                break;
            case 'f':
                p.four_color_rgb = 1;
                break;
            case 'A':
                for (unsigned& g : p.greybox) g = static_cast<unsigned>(std::atoi(take()));
                p.use_auto_wb = 1;
                break;
            case 'a':
                p.use_auto_wb = 1;
                break;
            case 'w':
                p.use_camera_wb = 1;
                break;
            case 'M':
                // The sign picks the setting: "+M" gives 3, "-M" gives 0.
                p.use_camera_matrix = sign == '+' ? 3 : 0;
                break;
            case 'E':
            case 'D':
            case 'd':
            case 'j':
                // Each of these four options only turns off the Fuji rotation.
                p.use_fuji_rotate = 0;
                break;
            case 'W':
                p.no_auto_bright = 1;
                break;
            case 'T':
                p.output_tiff = 1;
                break;
            case '4':
                // Linear 16-bit output, without automatic brightening.
                p.gamm[0] = p.gamm[1] = 1;
                p.no_auto_bright = 1;
                p.output_bps = 16;
                break;
            case '6':
                p.output_bps = 16;
                break;
            // Accepted so that their command lines parse, with no effect.
            case 'c':
            case 'z':
            case 'I':
                break;
            default:
                line.error = option_text("Unknown option \"-%c\".", option);
                return line;
        }
    }
    // Everything after the options is a path, even when it begins with '-'. Null entries are
    // skipped.
    for (; arg < argc; ++arg) {
        if (argv[arg] != nullptr) line.paths.emplace_back(argv[arg]);
    }
    // The error stays empty only when at least one path is left.
    if (line.paths.empty()) line.error = "No files to process.";
    return line;
}

}  // namespace pix
