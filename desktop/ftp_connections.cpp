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
    channel handle;
    clock::time_point since;
};

// The idle handles; a handle is in the pool or lent out, never both. Handles are closed outside
// the lock (closing one says goodbye to its server).
class pool {
  public:
    channel take(const std::string& key) {
        std::vector<idle_handle> expired;
        channel found;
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

    void give_back(std::string key, channel handle) {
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

lease::lease(std::string key, channel handle)
    : key_(std::move(key)), handle_(std::move(handle)) {}

lease::~lease() {
    if (!handle_.easy) return;
    // Forget this transfer's options and buffers; the connection stays with the multi handle.
    curl_easy_reset(handle_.easy.get());
    the_pool().give_back(std::move(key_), std::move(handle_));
}

CURLcode lease::perform() {
    CURL* easy = handle_.easy.get();
    CURLM* multi = handle_.multi.get();
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    int running = 0;
    CURLMcode state = curl_multi_perform(multi, &running);
    // libcurl may take a step without a socket or a timer to wake it (the data channel's
    // connect): a few polls that do not wait let it take the step at once; after that a wait
    // that sees nothing doubles the next one, up to a second, so a slow server costs a few
    // wake-ups.
    int quiet = 0;
    while (state == CURLM_OK && running > 0) {
        const int wait_ms = quiet < 4 ? 0 : std::min(1 << std::min(quiet - 4, 10), 1000);
        int ready = 0;
        state = curl_multi_poll(multi, nullptr, 0, wait_ms, &ready);
        if (state != CURLM_OK) break;
        quiet = ready > 0 ? 0 : quiet + 1;
        state = curl_multi_perform(multi, &running);
    }
    CURLcode result = state == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;
    curl_multi_remove_handle(multi, easy);
    return result;
}

lease borrow(std::string_view server, std::string_view user) {
    std::string key = key_of(server, user);
    channel handle = the_pool().take(key);
    if (!handle.easy) {
        handle.easy = platform::new_curl_handle();
        handle.multi.reset(handle.easy ? curl_multi_init() : nullptr);
        if (!handle.multi) return {};
        // One connection per handle: the one the next request to this server reuses.
        curl_multi_setopt(handle.multi.get(), CURLMOPT_MAXCONNECTS, 1L);
    }
    return lease(std::move(key), std::move(handle));
}

void close_idle() {
    the_pool().close_all();
}

}  // namespace osb::ftp_connections
