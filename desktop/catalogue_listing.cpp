/*
 * Keeps the last listing behind one mutex, so each record and each read sees the folder and flag
 * together; last returns a copy taken under the lock.
 */
#include "desktop/catalogue_listing.h"

namespace osb {

void catalogue_listing_state::record(std::string_view current_folder, bool recursive_listing) {
    const std::lock_guard<std::mutex> hold(lock_);
    last_.current_folder.assign(current_folder);
    last_.recursive_listing = recursive_listing;
}

catalogue_listing catalogue_listing_state::last() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return last_;
}

catalogue_listing_state& catalogue_listing_of_process() {
    static catalogue_listing_state state;
    return state;
}

}  // namespace osb
