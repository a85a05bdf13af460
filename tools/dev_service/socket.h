#pragma once

#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace dev_service {

/// Owns a socket's descriptor.
class Socket {
 public:
  explicit Socket(int descriptor) : descriptor_(descriptor) {}
  Socket(Socket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  ~Socket() {
    if (is_open()) ::close(descriptor_);
  }

  int get() const { return descriptor_; }
  bool is_open() const { return descriptor_ >= 0; }

  /// Ends the calls that are blocked on it, and fails all later ones. Safe from any thread.
  void shut_down() const { ::shutdown(descriptor_, SHUT_RDWR); }

 private:
  int descriptor_;
};

}  // namespace dev_service
