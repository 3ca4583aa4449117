// The data road of the running server, where the data requests meet the data source over the
// local photos: the one place that builds the concrete desktop data source. The application
// (and the tests that serve real photos) hand it to the data servlet.
#pragma once

#include "server/protocol/data_source_request.h"
#include "server/server_settings.h"

namespace osb {

// The data source of the running server: one desktop data source per request, with the
// switches copied in.
int serve_desktop_data(data_source_request& request, const data_switches& switches);

}  // namespace osb
