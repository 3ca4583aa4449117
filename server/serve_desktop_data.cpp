/*
 * Builds one desktop data source per call, copies the write and poster-thumbnail switches into it,
 * and returns what process_request returns.
 */
#include "server/serve_desktop_data.h"

#include "server/protocol/process_request.h"
#include "server/source/desktop_data_source.h"

namespace osb {

int serve_desktop_data(data_source_request& request, const data_switches& switches) {
    desktop_data_source source;
    source.write_enabled = switches.support_writing;
    source.poster_images = switches.read_folder_thumbnail;
    return process_request(&source, request);
}

}  // namespace osb
