/*
 * Cancelling and disposing of an import request, arranged so a request is never freed while a
 * cancel of it runs. cancel counts itself in under the mutex. dispose defers the free to the last
 * cancel to finish. The destructor cancels as well.
 */
#include "desktop/read_options.h"

namespace osb {

void read_options::cancel_and_let_go() {
    envelope::cancel();
    cancelled_event.disconnect_all();
}

void read_options::cancel() {
    {
        std::lock_guard lock(cancel_mutex_);
        // The count rises before the envelope's cancel, so a dispose arriving during it sees
        // cancelling_ above zero.
        ++cancelling_;
    }
    cancel_and_let_go();
    bool free_now = false;
    {
        std::lock_guard lock(cancel_mutex_);
        free_now = --cancelling_ == 0 && dispose_after_cancel_;
    }
    if (free_now) delete this;  // disposed of during the cancel: owned by nobody else now
}

void read_options::dispose(std::unique_ptr<read_options> request) {
    if (!request) return;
    {
        std::lock_guard lock(request->cancel_mutex_);
        if (request->cancelling_ > 0) {
            request->dispose_after_cancel_ = true;
            request.release();  // the last cancel frees it
            return;
        }
    }
    request.reset();
}

read_options::~read_options() {
    cancel_and_let_go();
}

std::unique_ptr<read_options> new_read_options() {
    return std::make_unique<read_options>();
}

}  // namespace osb
