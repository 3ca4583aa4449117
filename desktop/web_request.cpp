/*
 * Fills a request's limits from the process-wide transfer settings, copies them between requests,
 * and gives the base execute and cancel handling the FTP and HTTP requests build on. set_url and
 * finish_execute both clear cancelled, the latter only off the request's own thread.
 */
#include "desktop/web_request.h"

namespace osb {

web_request::web_request() {
    // The settings are read once, here; later changes to them reach only requests built
    // afterwards. Only the two speed fields of limits are replaced, and its other fields keep
    // their initialisers.
    const transfer_settings settings = current_transfer_settings();
    limits.low_speed_bytes = settings.speed_floor;
    limits.low_speed_time = settings.speed_window;
    memory_cap = settings.memory_cap;
    listing_cap = settings.listing_cap;
    disk_cap = settings.disk_cap;
    small_request_time = settings.small_request_time;
    reply_time = settings.reply_time;
    speed_grace = settings.speed_grace;
}

void web_request::take_limits_of(const web_request& other) {
    // The whole limits struct is copied, connect time included, but not url, command, header or
    // stop.
    limits = other.limits;
    memory_cap = other.memory_cap;
    listing_cap = other.listing_cap;
    disk_cap = other.disk_cap;
    small_request_time = other.small_request_time;
    reply_time = other.reply_time;
    speed_grace = other.speed_grace;
}

std::unique_ptr<thread_reponse> web_request::execute() {
    return nullptr;
}

void web_request::set_url(std::string_view new_url) {
    // Cleared before url is set, so anything observing url sees a request that is no longer
    // cancelled.
    cancelled.set(false);
    url.set(std::string(new_url));
}

void web_request::finish_execute() {
    if (!own_thread) cancelled.set(false);
}

}  // namespace osb
