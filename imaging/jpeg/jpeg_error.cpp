#include "imaging/jpeg/jpeg_error.h"

namespace pix::jpeg {

namespace {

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
    return manager;
}

}  // namespace pix::jpeg
