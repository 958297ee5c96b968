#include "velmo_fit_retry.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "korrin/korrin_router.h"
#include "tibex/tibex_vpr_facade.h"

namespace velmo_fit {

namespace {
// A failed routing is tried again at most this many times; the retries
// count themselves in the environment variable below.
constexpr int kRoutingRetries = 2;
constexpr int kLargestColumns = 120;
constexpr const char* kRetryVariable = "VELMO_FIT_ROUTING_RETRY";
}  // namespace

int routing_retries_done() {
  const char* v = std::getenv(kRetryVariable);
  return v != nullptr && *v >= '1' && *v <= '9' ? *v - '0' : 0;
}

void count_routing_retry() { setenv(kRetryVariable, std::to_string(routing_retries_done() + 1).c_str(), 1); }

int retry_columns(bool device_chosen, int columns, bool can_run_again) {
  const int larger = device_chosen || routing_retries_done() >= kRoutingRetries || columns >= kLargestColumns
                         ? 0
                         : std::min(kLargestColumns, columns + std::max(1, columns / 10));
  host::router::OPTIONS router;
  router.stop_when_stalled = larger > 0 && can_run_again;
  host::facade::set_router_options(router);
  return larger;
}

}  // namespace velmo_fit
