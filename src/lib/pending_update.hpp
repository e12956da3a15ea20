#pragma once
#include <mutex>
#include <optional>

#include "platform/updater/updater.hpp"

namespace velundar {

// The update found by the last announcing check, until install_update takes it. The client's
// only lock; held only while the slot is swapped or emptied.
struct PendingUpdate {
  std::mutex mutex;
  std::optional<platform::updater::FoundUpdate> slot;
};

}  // namespace velundar
