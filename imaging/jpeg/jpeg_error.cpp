#include "imaging/jpeg/jpeg_error.h"

#include "foundation/log.h"

namespace pix::jpeg {

namespace {

// The library's messages (errors and its warnings, such as "Premature end of JPEG file") go to
// the log instead of standard error.
extern "C" void log_library_message(j_common_ptr cinfo) {
    if (!osb::log_enabled(osb::log_level::warning)) return;
    char text[JMSG_LENGTH_MAX] = "";
    (*cinfo->err->format_message)(cinfo, text);
    try {
        osb::log(osb::log_level::warning, "imaging", text);
    } catch (...) {  // nothing may unwind through the library's frames
    }
}

extern "C" void jump_back_on_error(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    // The manager is the first member of the trap, so the pointers coincide.
    auto* trap = reinterpret_cast<error_trap*>(cinfo->err);
    std::longjmp(trap->jump, 1);
}

}  // namespace

jpeg_error_mgr* install_error_trap(error_trap& trap) {
    jpeg_error_mgr* manager = jpeg_std_error(&trap.manager);
    manager->error_exit = jump_back_on_error;
    manager->output_message = log_library_message;
    return manager;
}

}  // namespace pix::jpeg
