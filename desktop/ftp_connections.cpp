#include "desktop/ftp_connections.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace osb::ftp_connections {

namespace {

using clock = std::chrono::steady_clock;

struct idle_handle {
    std::string key;
    platform::curl_handle handle;
    clock::time_point since;
};

// The idle handles; a handle is in the pool or lent out, never both. Handles are closed outside
// the lock (closing one says goodbye to its server).
class pool {
  public:
    platform::curl_handle take(const std::string& key) {
        std::vector<idle_handle> expired;
        platform::curl_handle found;
        {
            std::lock_guard lock(mutex_);
            expired = take_expired();
            auto it = std::find_if(idle_.begin(), idle_.end(),
                                   [&](const idle_handle& h) { return h.key == key; });
            if (it != idle_.end()) {
                found = std::move(it->handle);
                idle_.erase(it);
            }
        }
        return found;
    }

    void give_back(std::string key, platform::curl_handle handle) {
        std::vector<idle_handle> expired;
        {
            std::lock_guard lock(mutex_);
            expired = take_expired();
            idle_.push_back({std::move(key), std::move(handle), clock::now()});
            if (idle_.size() > pool_limit) {
                expired.push_back(std::move(idle_.front()));
                idle_.erase(idle_.begin());
            }
        }
    }

    void close_all() {
        std::vector<idle_handle> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(idle_);
        }
    }

  private:
    // Called with the lock held; the caller destroys what it gets after letting go.
    std::vector<idle_handle> take_expired() {
        std::vector<idle_handle> out;
        const clock::time_point now = clock::now();
        auto old = std::stable_partition(idle_.begin(), idle_.end(), [&](const idle_handle& h) {
            return now - h.since < idle_limit;
        });
        std::move(old, idle_.end(), std::back_inserter(out));
        idle_.erase(old, idle_.end());
        return out;
    }

    std::mutex mutex_;
    std::vector<idle_handle> idle_;  // oldest first
};

pool& the_pool() {
    static pool p;
    return p;
}

std::string key_of(std::string_view server, std::string_view user) {
    std::string key;
    for (char c : server) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    key += '\n';
    key += user;
    return key;
}

}  // namespace

lease::lease(std::string key, platform::curl_handle handle)
    : key_(std::move(key)), handle_(std::move(handle)) {}

lease::~lease() {
    if (!handle_) return;
    // Forget this transfer's options and buffers; the connection stays.
    curl_easy_reset(handle_.get());
    the_pool().give_back(std::move(key_), std::move(handle_));
}

lease borrow(std::string_view server, std::string_view user) {
    std::string key = key_of(server, user);
    platform::curl_handle handle = the_pool().take(key);
    if (!handle) handle = platform::new_curl_handle();
    if (!handle) return {};
    return lease(std::move(key), std::move(handle));
}

void close_idle() {
    the_pool().close_all();
}

}  // namespace osb::ftp_connections
