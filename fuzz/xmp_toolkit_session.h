// Keeps the XMP toolkit started for a whole fuzzing run, as the server keeps it, so that each
// input does not pay for starting and ending it.
#pragma once

#include "metadata/xmp/exempi.h"

inline void keep_xmp_toolkit_started() {
    static meta::exempi::session session;
}
