#include "platform/linux/placeholders/pinner.h"

#include <iterator>

namespace platform::placeholders {
namespace {

using namespace std::chrono_literals;

constexpr int kDownloadsAtOnce = 4;
/// The wait after a round with failures doubles, up to about five minutes.
constexpr base::Duration kFirstRetry = 10s;
constexpr int kMostDoublings = 5;
/// After so many the service is taken to be away, and the rest wait for the next round.
constexpr int kFailuresInARow = 16;

void move_all(std::deque<SubPath>& from, std::deque<SubPath>& to, const auto& position) {
  to.insert(position, std::move_iterator(from.begin()), std::move_iterator(from.end()));
  from.clear();
}

}  // namespace

void Pinner::start() {
  examine("");
  for (int i = 0; i < kDownloadsAtOnce; ++i) {
    threads_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
  threads_.emplace_back([this](std::stop_token stop) { retry(stop); });
}

void Pinner::examine(SubPath path) {
  const std::lock_guard lock(mutex_);
  due_.push_back(std::move(path));
  changed_.notify_all();
}

void Pinner::arrived(Volume& volume, std::string_view path, const Entry& entry) {
  if (entry.has_data && !entry.is_folder()) return;
  if (!volume.is_pinned(path, entry)) {
    // Files in a folder that has moved may still be queued under their old paths.
    const std::lock_guard lock(mutex_);
    if (!entry.is_folder() || !has_work()) return;
  }
  examine(SubPath(path));
}

void Pinner::work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (changed_.wait(lock, stop, [this] { return !due_.empty(); }) && !stop.stop_requested()) {
    auto path = std::move(due_.front());
    due_.pop_front();
    ++visiting_;
    lock.unlock();
    const auto visited = visit(path);
    lock.lock();
    --visiting_;
    // What has gone or changed meanwhile arrives again by itself.
    const bool gone = failed_with(visited, ENOENT) || failed_with(visited, ENOTDIR) ||
                      failed_with(visited, ESTALE);
    if (visited) failures_in_a_row_ = 0;
    if (!visited && !gone) failed(std::move(path));
    if (!has_work()) failed_rounds_ = 0;
  }
}

SysResult<void> Pinner::visit(const SubPath& path) {
  if (!TRY(state_.volume.lock()->read(path)).is_folder()) return download(path);
  return state_.for_each_in(path, [&](const std::string& name, const Entry& entry) {
    auto below = join(path, name);
    if (entry.is_folder() || (!entry.has_data && state_.volume.lock()->is_pinned(below, entry))) {
      examine(std::move(below));
    }
  });
}

SysResult<void> Pinner::download(const SubPath& path) {
  Awaited download;
  {
    const auto volume = state_.volume.lock();
    const auto entry = TRY(volume->read(path));
    if (entry.has_data || !volume->is_pinned(path, entry)) return {};
    TRY(downloads_.await(*volume, path, download.waiter()));
  }
  return download.get();
}

void Pinner::failed(SubPath path) {
  failed_.push_back(std::move(path));
  // The untried go first next time, so that files that always fail keep no other waiting.
  if (++failures_in_a_row_ >= kFailuresInARow) move_all(due_, failed_, failed_.begin());
  changed_.notify_all();
}

void Pinner::retry(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (changed_.wait(lock, stop, [this] { return !failed_.empty(); })) {
    const auto wait = kFirstRetry * (1 << std::min(failed_rounds_++, kMostDoublings));
    lock.unlock();
    if (!state_.clock.sleep(wait, stop)) return;
    lock.lock();
    failures_in_a_row_ = 0;
    move_all(failed_, due_, due_.end());
    changed_.notify_all();
  }
}

bool Pinner::has_work() const { return !due_.empty() || !failed_.empty() || visiting_ > 0; }

}  // namespace platform::placeholders
