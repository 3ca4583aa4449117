/*
 * Runs the three url requests on their own thread. Each execute takes the base result, makes a
 * fresh index connection through the overridable make_index, and hands run_url_list its operation
 * as a callable. run_url_list opens the index at the path, applies the callable to each url in
 * order, checks for cancellation before each url and reports progress after each, then closes the
 * index, logs the time and sets the result code. The destructors wait for the request's thread
 * before the members go.
 */
#include "server/search/search_requests.h"

#include <functional>

#include "foundation/log.h"
#include "foundation/stopwatch.h"
#include "server/search/search_index.h"

namespace osb {

namespace {

// The loop the three requests share: the index opened once, each url applied in order while
// the request is not cancelled, the progress after each, a summary line at the end.
void run_url_list(thread_request& request, db_search& index, const std::string& path,
                  const string_list& urls, const char* summary,
                  const std::function<bool(db_search&, const std::string&)>& apply,
                  thread_reponse& result) {
    stopwatch timer;
    timer.start();
    // Starts true, so an empty list gives code 1 without opening the index; a cancel, a failed
    // open or any failed url makes it 0.
    bool every_url = true;
    if (!urls.empty()) {
        if (index.open(path)) {
            request.progress.set(0.0f);
            const std::size_t count = urls.size();
            for (std::size_t i = 0; i < count; ++i) {
                // Checked only between urls, so a url being applied always finishes; a cancel that
                // comes after the last url leaves the code at 1.
                if (request.cancelled.value) {
                    every_url = false;
                    break;
                }
                thread_yield();
                if (!apply(index, urls[i])) every_url = false;
                thread_yield();
                // The last url reports exactly 100, so float rounding cannot leave it short; with
                // 3 urls the steps are 33.3, 66.7, then 100.
                request.progress.set(i + 1 == count ? 100.0f
                                                    : static_cast<float>(i + 1) * 100.0f /
                                                          static_cast<float>(count));
            }
        } else {
            every_url = false;
        }
    }
    // Closing after the work: there is nothing left to lose.
    (void)index.close();
    timer.stop();
    // The count is the list's size, even when a cancel or failed open applied fewer urls.
    osb::logf(log_level::debug, "server", "%s (%zu) files into %.3f s", summary, urls.size(),
              timer.elapsed());
    result.code.set(every_url ? 1 : 0);
}

}  // namespace

index_url_request::index_url_request(std::string index_path, string_list list, bool keep)
    : keep_existing(keep), path(std::move(index_path)), urls(std::move(list)) {}

index_url_request::~index_url_request() {
    wait_for_thread();
}

std::unique_ptr<db_search> index_url_request::make_index() const {
    return std::make_unique<db_search>();
}

std::unique_ptr<thread_reponse> index_url_request::execute() {
    std::unique_ptr<thread_reponse> result = thread_request::execute();
    // Copied out so the callable captures a plain bool by value instead of the request itself.
    const bool keep = keep_existing;
    // Owned for the whole run and destroyed when execute returns, after run_url_list has closed
    // it.
    const std::unique_ptr<db_search> index = make_index();
    run_url_list(*this, *index, path, urls, "indexed",
                 [keep](db_search& index, const std::string& url) {
                     // Only indexing passes the request's keep_existing flag on to the index.
                     return index.index_url(url, keep);
                 },
                 *result);
    return result;
}

unindex_url_request::unindex_url_request(std::string index_path, string_list list)
    : path(std::move(index_path)), urls(std::move(list)) {}

unindex_url_request::~unindex_url_request() {
    wait_for_thread();
}

std::unique_ptr<db_search> unindex_url_request::make_index() const {
    return std::make_unique<db_search>();
}

std::unique_ptr<thread_reponse> unindex_url_request::execute() {
    std::unique_ptr<thread_reponse> result = thread_request::execute();
    const std::unique_ptr<db_search> index = make_index();
    run_url_list(*this, *index, path, urls, "unindexed",
                 [](db_search& index, const std::string& url) { return index.unindex_url(url); },
                 *result);
    return result;
}

sync_url_request::sync_url_request(std::string index_path, string_list list)
    : path(std::move(index_path)), urls(std::move(list)) {}

sync_url_request::~sync_url_request() {
    wait_for_thread();
}

std::unique_ptr<db_search> sync_url_request::make_index() const {
    return std::make_unique<db_search>();
}

std::unique_ptr<thread_reponse> sync_url_request::execute() {
    std::unique_ptr<thread_reponse> result = thread_request::execute();
    const std::unique_ptr<db_search> index = make_index();
    run_url_list(*this, *index, path, urls, "sync",
                 [](db_search& index, const std::string& url) { return index.sync_url(url); },
                 *result);
    return result;
}

}  // namespace osb
