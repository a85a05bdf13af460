#pragma once

#include "base/path.h"

// A test cannot slow the disk, but one that links `test_held_flushes` can hold a flush up for as
// long as it likes.
namespace support {

/// Holds up every flush of a file below `folder`, on any thread, until the end of its scope or
/// `release`. One at a time.
class HeldFlushes {
 public:
  explicit HeldFlushes(const base::Path& folder);
  HeldFlushes(const HeldFlushes&) = delete;
  HeldFlushes& operator=(const HeldFlushes&) = delete;
  ~HeldFlushes() { release(); }

  /// Waits until a flush is being held. False if none comes.
  [[nodiscard]] bool await() const;

  /// Lets the flushes go on, and holds no more.
  void release();
};

}  // namespace support
