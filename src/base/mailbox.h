#pragma once

#include <deque>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/threading.h"

namespace base {

/// Messages from any thread to one reader, in order. Sending never waits.
template <class Message>
class Mailbox {
 public:
  void send(Message message) {
    queue_.lock()->push_back(std::move(message));
    arrived_.notify();
  }

  std::optional<Message> try_receive() {
    const auto queue = queue_.lock();
    if (queue->empty()) return std::nullopt;
    auto message = std::move(queue->front());
    queue->pop_front();
    return message;
  }

  /// Waits for a message. None once there is no more and `stop` has come.
  std::optional<Message> receive(std::stop_token stop) {
    auto message = try_receive();
    while (!message && arrived_.wait(stop)) message = try_receive();
    return message;
  }

 private:
  Guarded<std::deque<Message>> queue_;
  Notify arrived_;
};

}  // namespace base
