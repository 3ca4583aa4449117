#include "desktop/ingest_request.h"

#include "desktop/file_ingest.h"
#include "desktop/ingest_item.h"

namespace osb {

std::unique_ptr<thread_reponse> ingest_file_request::execute() {
    std::unique_ptr<thread_reponse> response = thread_request::execute();
    ingest_items_list items;
    // A refusal is logged there and leaves no items, which answers zero copies.
    (void)build_ingest_items(options, items);
    response->code.set(ingest_items(items));
    return response;
}

}  // namespace osb
