#pragma once

#include <atomic>
#include <memory>

namespace vantorell_desktop_core::atomic {

/// Lets exactly one party act on an operation that is held back. Copies share one flag. Safe to use
/// from any thread.
class Hold {
 public:
  /// True for the first caller alone, who then acts.
  bool claim() const { return !claimed_->exchange(true); }
  bool claimed() const { return claimed_->load(); }

  /// Whether another copy still exists.
  bool shared() const { return claimed_.use_count() > 1; }

  /// Whether both are copies of one hold.
  bool operator==(const Hold&) const = default;

 private:
  std::shared_ptr<std::atomic<bool>> claimed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vantorell_desktop_core::atomic
