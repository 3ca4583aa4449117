// The real time of day.
#include "foundation/time_source.h"

#include "foundation/stopwatch.h"

namespace osb {
namespace {

class system_time_source final : public time_source {
  public:
    timeval now() const override { return stopwatch::time_of_day(); }
};

}  // namespace

const time_source& system_time() {
    static const system_time_source source;
    return source;
}

}  // namespace osb
