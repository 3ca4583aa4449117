// The thread requests that apply one operation of the photo search index to a list of urls, in
// order, with progress from 0 to 100 and cancellation between urls: index_url_request,
// unindex_url_request and sync_url_request. Each opens its own connection to the index file
// once. The result's code is 1 only when the index opened and every url was applied (an empty
// list, which opens nothing, counts as applied).
#pragma once

#include <memory>
#include <string>

#include "foundation/text.h"
#include "foundation/thread_request.h"

namespace osb {

class db_search;

class index_url_request : public thread_request {
  public:
    index_url_request(std::string path, string_list urls, bool keep_existing);
    // Waits until the request's own thread, if any, has let go of it.
    ~index_url_request() override;
    std::unique_ptr<thread_reponse> execute() override;
    // The connection execute works through (tests give one that observes it).
    virtual std::unique_ptr<db_search> make_index() const;

    bool keep_existing = false;
    std::string path;
    string_list urls;
};

class unindex_url_request : public thread_request {
  public:
    unindex_url_request(std::string path, string_list urls);
    // Waits until the request's own thread, if any, has let go of it.
    ~unindex_url_request() override;
    std::unique_ptr<thread_reponse> execute() override;
    // The connection execute works through (tests give one that observes it).
    virtual std::unique_ptr<db_search> make_index() const;

    std::string path;
    string_list urls;
};

class sync_url_request : public thread_request {
  public:
    sync_url_request(std::string path, string_list urls);
    // Waits until the request's own thread, if any, has let go of it.
    ~sync_url_request() override;
    std::unique_ptr<thread_reponse> execute() override;
    // The connection execute works through (tests give one that observes it).
    virtual std::unique_ptr<db_search> make_index() const;

    std::string path;
    string_list urls;
};

}  // namespace osb
