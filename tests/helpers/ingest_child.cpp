// A separate process for the ingest tests: ingests one local file into a destination path, with
// the local or the stream ingest, as a later run of the program would. Exits 0 when the item's
// result is success.
//   ingest_child SOURCE DESTINATION [stream]
#include <cstdio>
#include <string_view>

#include "desktop/file_ingest.h"
#include "desktop/ingest_item.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION [stream]\n", argv[0]);
        return 2;
    }
    osb::ingest_item item;
    item.source.set(argv[1], "", "");
    item.destination.set(argv[2], "", "");
    item.operation = osb::ingest_copy;
    item.collision_policy = osb::collision_skip;
    // The outcome is item.result, which the exit status answers.
    if (argc > 3 && std::string_view(argv[3]) == "stream")
        (void)osb::ingest_file_by_stream(item);
    else
        (void)osb::ingest_file(item);
    return item.result == osb::ingest_success ? 0 : 1;
}
