#include "platform/linux/placeholders/pin_states.h"

#include <utility>

namespace platform::placeholders {
namespace {

using cloud_files::PinState;

constexpr std::size_t kPathsPerReport = 1024;

class PinWalk {
 public:
  PinWalk(RootState& state, PinState pin, const PinReport& report)
      : state_(state), pin_(pin), report_(report) {}

  SysResult<void> visit(const SubPath& path) {
    const auto entry = TRY(set_state(path));
    if (changed_.size() == kPathsPerReport) report();
    if (!entry.is_folder()) return {};

    SysResult<void> outcome;
    TRY(state_.for_each_in(path, [&](const std::string& name, const Entry& child) {
      if (!child.is_folder() && !needs_change(child)) return;
      const auto visited = visit(join(path, name));
      if (!visited && !failed_with(visited, ENOENT)) outcome = visited;
    }));
    return outcome;
  }

  void report() {
    if (!changed_.empty()) report_(std::exchange(changed_, {}));
  }

 private:
  bool needs_change(const Entry& entry) const {
    return entry.placeholder && entry.placeholder->pin_state != pin_;
  }

  SysResult<Entry> set_state(const SubPath& path) {
    const auto volume = state_.volume.lock();
    auto entry = TRY(volume->read(path));
    if (path.empty() && !entry.placeholder) entry.placeholder.emplace();
    if (!needs_change(entry)) return entry;
    entry.placeholder->pin_state = pin_;
    TRY(volume->store(path, entry));
    changed_.push_back(path);
    return entry;
  }

  RootState& state_;
  const PinState pin_;
  const PinReport& report_;
  std::vector<SubPath> changed_;
};

}  // namespace

SysResult<void> pin_tree(RootState& state, const SubPath& path, PinState pin,
                         const PinReport& report) {
  PinWalk walk(state, pin, report);
  const auto outcome = walk.visit(path);
  walk.report();
  return outcome;
}

}  // namespace platform::placeholders
