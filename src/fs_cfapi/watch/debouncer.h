#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/threading.h"
#include "fs_cfapi/alarm.h"
#include "fs_cfapi/path_map.h"
#include "fs_cfapi/vocabulary.h"

namespace vantorell_desktop_fs_cfapi::watch {

/// How long a path must stay unchanged before it is classified.
inline constexpr std::chrono::seconds kQuietPeriod{2};

/// The paths that have changed and wait to be classified. Safe to use from any thread.
class Debouncer {
 public:
  struct Waiting {
    Path path;
    base::Instant quiet_at;
  };

  explicit Debouncer(Alarm& alarm) : alarm_(alarm) {}

  /// Starts the path's quiet period anew, and sets the alarm for its end.
  void touch(const Path& path);
  void touch_unless_waiting(const Path& path) {
    if (!last_touch(path)) touch(path);
  }

  /// When the path's quiet period ends, if it is waiting.
  std::optional<base::Instant> quiet_at(const Path& path) const {
    const auto last = last_touch(path);
    return last ? std::optional(last->quiet_at) : std::nullopt;
  }

  /// The path that has been quiet for longest.
  std::optional<Waiting> next() const;

  /// Runs `classify` if the path is waiting and its quiet period is over. It counts as waiting
  /// until that returns, and beyond if it is touched meanwhile.
  void debounce(const Path& path, const std::function<void()>& classify) {
    run(path, Turn::WhenQuiet, classify);
  }
  /// The same, however recently the path was touched.
  void hurry(const Path& path, const std::function<void()>& classify) {
    run(path, Turn::Now, classify);
  }

  std::size_t count() const { return state_.lock()->touches.size(); }
  std::vector<Path> paths() const { return state_.lock()->touches.paths(); }
  std::vector<Path> paths_from(const Path& top) const {
    return state_.lock()->touches.paths_from(top);
  }

 private:
  /// Counts the touches of all paths.
  using Serial = std::uint64_t;

  struct Touch {
    std::string path;
    base::Instant quiet_at;
  };

  struct LastTouch {
    Serial serial = 0;
    base::Instant quiet_at;
  };

  struct State {
    PathMap<Serial> touches;  ///< The last one of each path.
    std::map<Serial, Touch> in_order;
    Serial next_serial = 0;
  };

  enum class Turn { WhenQuiet, Now };

  void run(const Path& path, Turn turn, const std::function<void()>& classify);
  std::optional<LastTouch> last_touch(const Path& path) const;

  Alarm& alarm_;
  base::Guarded<State> state_;
};

}  // namespace vantorell_desktop_fs_cfapi::watch
