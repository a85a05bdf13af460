#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "base/result.h"

// Tells any number of listeners which entries have changed.
namespace vantorell_desktop_core::db {

/// How far a listener may fall behind before it loses the oldest changes.
inline constexpr std::size_t kChangeCapacity = 1024;

struct Changed {
  std::string entry_id;
  bool operator==(const Changed&) const = default;
};

/// The listener missed some changes. It goes on with the oldest one still held.
struct Lagged {
  std::uint64_t lost = 0;
  bool operator==(const Lagged&) const = default;
};

/// The sender is gone, and all that it sent has been received.
struct Closed {
  bool operator==(const Closed&) const = default;
};

using Change = std::variant<Changed, Lagged, Closed>;

struct ChangeChannel;

/// Receives, in order, what is sent after it was made. For one thread at a time.
class ChangeReceiver {
 public:
  /// Waits for the next change. Fails only when stopped.
  base::Result<Change> receive(std::stop_token stop);

  /// The next change, if there is no need to wait for it.
  std::optional<Change> try_receive();

 private:
  friend class ChangeSender;

  explicit ChangeReceiver(std::shared_ptr<ChangeChannel> channel);

  /// The channel's mutex is held.
  std::optional<Change> take();

  std::shared_ptr<ChangeChannel> channel_;
  std::uint64_t next_;
};

/// Never waits for a listener. Safe to use from any thread.
class ChangeSender {
 public:
  ChangeSender();
  ChangeSender(const ChangeSender&) = delete;
  ChangeSender& operator=(const ChangeSender&) = delete;
  ~ChangeSender();

  ChangeReceiver subscribe() const;
  void send(std::string entry_id);

 private:
  std::shared_ptr<ChangeChannel> channel_;
};

}  // namespace vantorell_desktop_core::db
