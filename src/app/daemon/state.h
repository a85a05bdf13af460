#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/daemon/live.h"
#include "base/runtime.h"
#include "base/threading.h"
#include "core/control/config.h"

namespace vantorell::daemon {

/// All that the daemon knows. The maps are by mount id.
struct Daemon {
  base::Runtime& runtime;
  core::config::Config config;
  std::map<std::string, std::shared_ptr<Live>> live;
  std::map<std::string, std::string> failed;  ///< Why a saved mount did not start.

  /// Null if that mount is not running.
  std::shared_ptr<Live> running(const std::string& id) const {
    const auto found = live.find(id);
    return found == live.end() ? nullptr : found->second;
  }
};

/// The lock is held through the whole start or stop of a mount, but never through a request to the
/// service.
using SharedDaemon = base::Guarded<Daemon, base::FairMutex>;

}  // namespace vantorell::daemon
