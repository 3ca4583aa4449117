#include "server/protocol/data_source_request.h"

namespace osb {

int answer_nothing(data_source_request&, const data_switches&) {
    return 0;
}

}  // namespace osb
