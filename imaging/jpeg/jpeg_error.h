// Error handling for libjpeg: every library error logs the library's message
// and returns to the guarded step that was running, never ending the process.
#pragma once

#include <csetjmp>
#include <cstdio>

#include "imaging/jpeg/jpeg_library.h"

namespace pix::jpeg {

// The library's standard error manager extended with a jump buffer. A guarded
// step calls setjmp on `jump` before calling into the library; the replaced
// error_exit logs the message and jumps back there.
struct error_trap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Fills the standard manager, replaces its error_exit and output_message (the
// library's messages go to the log) and returns the pointer
// to store in the codec record's `err`.
jpeg_error_mgr* install_error_trap(error_trap& trap);

}  // namespace pix::jpeg
