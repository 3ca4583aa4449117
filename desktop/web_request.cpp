#include "desktop/web_request.h"

namespace osb {

std::unique_ptr<thread_reponse> web_request::execute() {
    return nullptr;
}

void web_request::set_url(std::string_view new_url) {
    cancelled.set(false);
    url.set(std::string(new_url));
}

void web_request::finish_execute() {
    if (!own_thread) cancelled.set(false);
}

}  // namespace osb
