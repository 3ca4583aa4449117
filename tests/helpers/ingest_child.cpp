// A separate process for the ingest tests: ingests one local file into a destination path, with
// the local or the stream ingest, as a later run of the program would. Exits 0 when the item's
// result is success, else with the result code (1 for a result of 0).
//   ingest_child SOURCE DESTINATION [stream] [move] [rename] [no-replace-refused] [no-links]
//                [killed-at-rename]
// stream: the stream ingest; move: a move (else a copy); rename: the collision policy "rename"
// (else "skip");
// no-replace-refused: the volume refuses the no-replace rename (EINVAL); no-links: it refuses
// hard links as well (EPERM); killed-at-rename: the process is killed when a copy renames a
// file onto its name on such a volume (after the name was reserved).
#include <errno.h>
#include <signal.h>

#include <cstdio>
#include <string_view>

#include "desktop/file_ingest.h"
#include "desktop/ingest_item.h"
#include "foundation/volume_calls.h"

namespace {

int refuse(int error) {
    errno = error;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s SOURCE DESTINATION [stream] [move] [rename] [no-replace-refused] "
                     "[no-links] [killed-at-rename]\n",
                     argv[0]);
        return 2;
    }
    bool stream = false;
    osb::ingest_item item;
    item.source.set(argv[1], "", "");
    item.destination.set(argv[2], "", "");
    item.operation = osb::ingest_copy;
    item.collision_policy = osb::collision_skip;
    osb::volume_calls volume;
    for (int i = 3; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "stream") {
            stream = true;
        } else if (word == "move") {
            item.operation = osb::ingest_move;
        } else if (word == "rename") {
            item.collision_policy = osb::collision_rename;
        } else if (word == "no-replace-refused") {
            volume.rename_no_replace = [](const char*, const char*) { return refuse(EINVAL); };
        } else if (word == "no-links") {
            volume.link = [](const char*, const char*) { return refuse(EPERM); };
            volume.exchange = [](const char*, const char*) { return refuse(EINVAL); };
        } else if (word == "killed-at-rename") {
            volume.rename = [](const char*, const char*) {
                ::raise(SIGKILL);
                return -1;
            };
        } else {
            std::fprintf(stderr, "%s: unknown word %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    const osb::scoped_volume_calls calls(volume);
    // The outcome is item.result, which the exit status answers.
    if (stream)
        (void)osb::ingest_file_by_stream(item);
    else
        (void)osb::ingest_file(item);
    if (item.result == osb::ingest_success) return 0;
    return item.result == osb::ingest_not_done ? 1 : item.result;
}
