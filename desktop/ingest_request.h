// osb::ingest_file_request: the thread request that builds the ingest items from its settings
// and ingests them, answering the number of items that succeeded.
#pragma once

#include <memory>
#include <string>

#include "desktop/ingest_options.h"
#include "foundation/thread_request.h"

namespace osb {

class ingest_file_request : public thread_request {
  public:
    // The base's new result, whose code becomes the number of items ingested with the result
    // 1; 0 when the settings build no item (an empty or relative destination folder). The
    // items do not outlive the call, and no report is written.
    std::unique_ptr<thread_reponse> execute() override;

    std::string name;  // nothing reads it
    ingest_options options;
};

}  // namespace osb
