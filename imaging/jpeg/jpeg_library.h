// The libjpeg headers, with what they expect to be declared before them.
#pragma once

#include <cstddef>
#include <cstdio>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
