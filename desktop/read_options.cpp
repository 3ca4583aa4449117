#include "desktop/read_options.h"

namespace osb {

void read_options::cancel_and_let_go() {
    envelope::cancel();
    cancelled_event.disconnect_all();
}

void read_options::cancel() {
    cancel_and_let_go();
}

read_options::~read_options() {
    cancel_and_let_go();
}

std::unique_ptr<read_options> new_read_options() {
    return std::make_unique<read_options>();
}

}  // namespace osb
