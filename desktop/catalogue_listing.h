// The listing state that every catalogue browser of the process shares: the folder and the
// recursive flag of the last get_folders call of any of them. Kept behind one small object
// with its own lock, so that it is recorded and read whole; a listing itself works from its
// own copies of the two values, so listings on two threads cannot disturb each other.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace osb {

struct catalogue_listing {
    // The folder asked for, with a "/" added when it is not empty and does not end in one.
    std::string current_folder;
    bool recursive_listing = false;
};

class catalogue_listing_state {
  public:
    void record(std::string_view current_folder, bool recursive_listing);
    catalogue_listing last() const;

  private:
    mutable std::mutex lock_;
    catalogue_listing last_;
};

// The one state of the process.
catalogue_listing_state& catalogue_listing_of_process();

}  // namespace osb
