#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/daemon/staging.h"
#include "app/failure.h"
#include "app/frontend.h"
#include "app/syncing.h"
#include "base/runtime.h"
#include "base/threading.h"
#include "core/control/config.h"
#include "core/sync/tree.h"

namespace vantorell::daemon {

namespace core = vantorell_desktop_core;

/// How long a file's content stays on this machine.
enum class CacheMode {
  Off,       ///< While it is open.
  OnDemand,  ///< From its first reading on.
  Pinned,    ///< Always.
};

/// The mode that is called `text` on the command line and in mounts.toml.
Result<CacheMode> check_mode(std::string_view text);

/// A running mount. `syncing` and `stop` are for one thread at a time. All else is safe to use from
/// any thread, also by a request that is still at work after the mount has stopped.
class Live {
 public:
  /// Registers and connects the mount's folder, and syncs unless it is saved as paused. A failure
  /// may leave the state folder and the registration behind.
  static Result<std::shared_ptr<Live>> start(const core::config::MountEntry& entry,
                                             std::optional<std::uint64_t> cache_max_mb,
                                             base::Runtime& runtime);

  /// Waits for the upload in flight and disconnects the folder, which stays registered. To keep
  /// changes is to journal them for the next start. Gives a message if files were left in staging.
  std::optional<std::string> stop(Unsynced changes);

  /// Whether a change is on its way into the journal, or from there to the service.
  bool busy() const;

  /// What has yet to reach the service: what waits in the store, and each file that could not be
  /// journalled yet, which counts as queued.
  core::Result<core::journal::Counts> unsynced() const;

  /// Sets the pin state of the placeholder at `path` and of all below it.
  base::Result<void> set_pin(const Path& path, bool pinned);

  CacheMode mode() const { return parts_.mode; }
  core::session::Session& session() const { return *parts_.session; }
  const Staging& staging() const { return parts_.staging; }
  const core::frontend::Engine& engine() const { return parts_.engine; }
  const core::frontend::Tree& tree() const { return parts_.tree; }
  Syncing& syncing() { return syncing_; }

 private:
  /// What exists before the folder is connected.
  struct Parts {
    CacheMode mode;
    std::shared_ptr<core::session::Session> session;
    Staging staging;
    core::frontend::Engine engine;
    core::frontend::Tree tree;

    core::frontend::MountOptions options() const;
  };

  static Result<Parts> open(const core::config::MountEntry& entry,
                            std::optional<std::uint64_t> cache_max_mb, base::Clock& clock);

  Live(Parts parts, frontend::Mount mount);

  const Parts parts_;
  const std::shared_ptr<core::frontend::Mounted> mounted_;
  base::Guarded<frontend::Guard> guard_;  ///< Null once stopped.
  Syncing syncing_;
};

}  // namespace vantorell::daemon
