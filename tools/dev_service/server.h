#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <thread>

#include "base/threading.h"
#include "dev_service/connection.h"
#include "dev_service/socket.h"

namespace dev_service {

/// Listens on a free loopback port and gives each connection a thread. Its destruction cuts all
/// connections at once.
class Server {
 public:
  explicit Server(Handler handler);

  int port() const { return port_; }
  std::size_t connections() const { return connections_; }

  /// Lets new connections begin with a TLS handshake.
  void allow_tls(std::shared_ptr<SSL_CTX> context) { *tls_.lock() = std::move(context); }

 private:
  void accept_connections(std::stop_token stop);

  Handler handler_;
  Socket listener_;
  int port_;
  std::atomic<std::size_t> connections_;
  base::Guarded<std::shared_ptr<SSL_CTX>> tls_;
  std::jthread acceptor_;
};

}  // namespace dev_service
