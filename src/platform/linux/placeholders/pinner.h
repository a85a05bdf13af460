#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/placeholders/downloads.h"
#include "platform/linux/placeholders/root_state.h"

namespace platform::placeholders {

/// Downloads pinned files in the background, a few at a time, and tries again what has failed.
class Pinner {
 public:
  Pinner(RootState& state, Downloads& downloads) : state_(state), downloads_(downloads) {}

  /// Begins with what was pinned before.
  void start();

  /// Looks for pinned files without data at and below `path`.
  void examine(SubPath path);

  /// `entry` has been created, updated or moved, and is now at `path`.
  void arrived(Volume& volume, std::string_view path, const Entry& entry);

  /// Waits for the running downloads, so those are to be cancelled first.
  void close() { threads_.clear(); }

 private:
  void work(std::stop_token stop);
  SysResult<void> visit(const SubPath& path);
  SysResult<void> download(const SubPath& path);
  void failed(SubPath path);
  void retry(std::stop_token stop);
  bool has_work() const;

  RootState& state_;
  Downloads& downloads_;

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<SubPath> due_;
  std::deque<SubPath> failed_;
  int visiting_ = 0;
  int failures_in_a_row_ = 0;
  int failed_rounds_ = 0;

  std::vector<std::jthread> threads_;
};

}  // namespace platform::placeholders
