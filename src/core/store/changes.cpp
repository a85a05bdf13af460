/*
 * Broadcasts entry ids through a ring that one sender fills under a mutex, while each receiver
 * keeps its own count of what it has read. Both sides share ownership of the channel, so a
 * receiver can still drain the ring after the sender is destroyed.
 */
#include "core/store/changes.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace vantorell_desktop_core::db {

struct ChangeChannel {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::array<std::string, kChangeCapacity> ring;
  std::uint64_t sent = 0;
  bool closed = false;
};

ChangeReceiver::ChangeReceiver(std::shared_ptr<ChangeChannel> channel)
    : channel_(std::move(channel)) {
  const std::lock_guard lock(channel_->mutex);
  next_ = channel_->sent;
}

base::Result<Change> ChangeReceiver::receive(std::stop_token stop) {
  std::unique_lock lock(channel_->mutex);
  channel_->changed.wait(lock, stop, [&] { return next_ < channel_->sent || channel_->closed; });
  // A stop wins even over a change that is ready; that change stays unread, since `next_` has not
  // moved.
  if (stop.stop_requested()) return base::stopped();
  return *take();
}

std::optional<Change> ChangeReceiver::try_receive() {
  const std::lock_guard lock(channel_->mutex);
  return take();
}

std::optional<Change> ChangeReceiver::take() {
  const auto behind = channel_->sent - next_;
  if (behind > kChangeCapacity) {
    // With 1030 sent and `next_` at 2, the receiver is 1028 behind: `next_` jumps to 6, the oldest
    // change still in the ring, and 4 are reported lost.
    next_ = channel_->sent - kChangeCapacity;
    return Lagged{behind - kChangeCapacity};
  }
  if (behind > 0) return Changed{channel_->ring[next_++ % kChangeCapacity]};
  if (channel_->closed) return Closed{};
  return std::nullopt;
}

ChangeSender::ChangeSender() : channel_(std::make_shared<ChangeChannel>()) {}

ChangeSender::~ChangeSender() {
  const std::lock_guard lock(channel_->mutex);
  channel_->closed = true;
  channel_->changed.notify_all();
}

ChangeReceiver ChangeSender::subscribe() const { return ChangeReceiver(channel_); }

void ChangeSender::send(std::string entry_id) {
  const std::lock_guard lock(channel_->mutex);
  channel_->ring[channel_->sent++ % kChangeCapacity] = std::move(entry_id);
  channel_->changed.notify_all();
}

}  // namespace vantorell_desktop_core::db
