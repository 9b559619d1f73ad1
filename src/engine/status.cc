/*
 * Turns a status into JSON; ordered_json keeps the keys as written, not sorted.
 */
#include "engine/status.h"

namespace tovrel::engine {

nlohmann::ordered_json sync_status_to_json(const SyncStatus& s) {
  return nlohmann::ordered_json{
      {"acc", s.acc}, {"state", s.state}, {"done", s.done}, {"total", s.total}, {"message", s.message}};
}

}  // namespace tovrel::engine
