// The raw decoder's command-line option language (the classic decoder's own:
// "-v -T -6 -o 1 -q 2 -t 0 -w -p embed -h path"), parsed into LibRaw's
// processing parameters and the run's mode.
#pragma once

#include <libraw.h>

#include <string>
#include <vector>

namespace pix {

struct raw_command_line {
    // What the run does besides decoding.
    bool identify_only = false;   // -i
    bool thumbnail_only = false;  // -e
    bool verbose = false;         // -v
    std::vector<std::string> paths;
    // The options' message when they do not parse ("Unknown option \"-x\".",
    // "Non-numeric argument to \"-x\"", "No files to process."); empty when
    // they do.
    std::string error;
};

// Reads argv[1..argc-1]: options up to the first argument that does not begin
// with '-' or '+', then the file paths. Every option changes `params` as the
// decoder's option does (the texts of -o, -p, -P and -K point into argv, which
// must outlive the run). The document modes (-d, -D, -E) keep only their
// effect on Fuji layouts (as -j); -c, -z and -I have no effect.
raw_command_line parse_raw_command_line(int argc, const char* const* argv,
                                        libraw_output_params_t& params);

// Sets what raw_decode_arguments' options set (-T -6 -o 1 -q 2 -t 0 -w -p embed
// -h), without a command line: the system's half-size decode.
void set_half_size_decode(libraw_output_params_t& params);

}  // namespace pix
