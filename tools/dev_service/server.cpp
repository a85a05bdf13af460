/*
 * Accepts loopback connections on one thread and serves each on a thread of its own. One stop
 * token, that of the acceptor, reaches the accept loop and all connections. On destruction the
 * acceptor is stopped first, and its loop joins the workers before it returns.
 */
#include "dev_service/server.h"

#include <cerrno>
#include <list>
#include <system_error>

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace dev_service {
namespace {

// `thread` comes last so that it is joined before `done`, which it writes, is destroyed.
struct Worker {
  std::atomic<bool> done;
  std::jthread thread;
};

/// Returns the port that the system has picked.
int listen_on_loopback(const Socket& socket) {
  // The port stays 0, which lets the system choose; `getsockname` then writes the choice into
  // `address`.
  sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  auto* const generic = reinterpret_cast<sockaddr*>(&address);
  socklen_t size = sizeof address;
  const int on = 1;
  // Accepted sockets inherit the option.
  if (::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
      ::bind(socket.get(), generic, size) != 0 || ::listen(socket.get(), SOMAXCONN) != 0 ||
      ::getsockname(socket.get(), generic, &size) != 0) {
    throw std::system_error(errno, std::generic_category(), "listen on loopback");
  }
  return ntohs(address.sin_port);
}

}  // namespace

// The acceptor starts last, once the members that its thread uses are ready.
Server::Server(Handler handler)
    : handler_(std::move(handler)),
      listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      port_(listen_on_loopback(listener_)),
      acceptor_([this](std::stop_token stop) { accept_connections(stop); }) {}

void Server::accept_connections(std::stop_token stop) {
  // A blocked `accept4` does not notice the token, so a stop shuts the listener down to wake it.
  const std::stop_callback unblock(stop, [this] { listener_.shut_down(); });
  // A list, because threads keep references to their workers while others come and go.
  std::list<Worker> workers;
  while (!stop.stop_requested()) {
    Socket socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket.is_open()) continue;
    ++connections_;

    std::erase_if(workers, [](const Worker& worker) { return worker.done.load(); });
    Worker& worker = workers.emplace_back();
    worker.thread = std::jthread([this, &worker, stop, socket = std::move(socket)] {
      // Copies the pointer and drops the lock at once. The copy keeps the context alive if
      // `allow_tls` replaces it during the connection.
      const auto tls = *tls_.lock();
      serve_connection(socket, tls.get(), handler_, stop);
      worker.done = true;
    });
  }
}

}  // namespace dev_service
