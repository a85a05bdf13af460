#include "platform/pipe.h"

#include <array>
#include <cstddef>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/linux/system_call.h"

// A pipe is a Unix stream socket with an abstract name. Such a name has no access rights, which is
// why each end asks the kernel who its peer is.
namespace platform {
namespace {

constexpr int kSocketFlags = SOCK_NONBLOCK | SOCK_CLOEXEC;

/// A new socket on which `attach`, which is bind(2) or connect(2), was called with `name`.
Result<File> open_socket(std::string_view name, int (*attach)(int, const sockaddr*, socklen_t)) {
  sockaddr_un address{.sun_family = AF_UNIX};
  if (name.size() >= sizeof address.sun_path) return system_error(ENAMETOOLONG);
  name.copy(&address.sun_path[1], name.size());  // The leading zero byte makes it abstract.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());

  File socket(TRY(system_call([] { return ::socket(AF_UNIX, SOCK_STREAM | kSocketFlags, 0); })));
  TRY(checked(attach(socket.handle(), reinterpret_cast<const sockaddr*>(&address), size)));
  return socket;
}

Result<void> check_peer(const File& socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  TRY(checked(::getsockopt(socket.handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size)));
  if (peer.uid != ::geteuid()) {
    return base::io_error(base::IoError::Kind::PermissionDenied, "peer is another user");
  }
  return {};
}

Result<void> wait_for(const File& socket, short events, std::stop_token stop) {
  const File alarm(TRY(system_call([] { return ::eventfd(0, EFD_CLOEXEC); })));
  const std::stop_callback ring(stop, [&] { ::eventfd_write(alarm.handle(), 1); });
  std::array<pollfd, 2> watched = {{{socket.handle(), events}, {alarm.handle(), POLLIN}}};
  TRY(system_call([&] { return ::poll(watched.data(), watched.size(), -1); }));
  if (stop.stop_requested()) return base::stopped();
  return {};
}

/// Makes a system call on `socket`, and again after `events` whenever it would have to wait.
template <std::invocable Call>
Result<std::invoke_result_t<Call>> when_ready(const File& socket, short events, Call call,
                                              std::stop_token stop) {
  for (;;) {
    if (const auto result = call(); result != -1) return result;
    if (errno != EAGAIN) return system_error();
    TRY(wait_for(socket, events, stop));
  }
}

}  // namespace

Result<Pipe> Pipe::connect(std::string_view name) {
  auto socket = TRY(open_socket(name, ::connect));
  TRY(check_peer(socket));
  return Pipe(std::move(socket));
}

Result<std::size_t> Pipe::read(std::span<char> buffer, std::stop_token stop) const {
  if (stop.stop_requested()) return base::stopped();
  const auto receive = [&] {
    const auto count = ::recv(channel_.handle(), buffer.data(), buffer.size(), 0);
    // That is how a peer's close looks if it left some of our bytes unread.
    return count == -1 && errno == ECONNRESET ? 0 : count;
  };
  return TRY(when_ready(channel_, POLLIN, receive, stop));
}

Result<void> Pipe::write(std::string_view bytes, std::stop_token stop) const {
  const auto send = [&] {
    return ::send(channel_.handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  };
  while (!bytes.empty()) bytes.remove_prefix(TRY(when_ready(channel_, POLLOUT, send, stop)));
  return {};
}

Result<PipeServer> PipeServer::make(std::string_view name) {
  auto socket = TRY(open_socket(name, ::bind));
  TRY(checked(::listen(socket.handle(), SOMAXCONN)));
  return PipeServer(std::move(socket));
}

Result<Pipe> PipeServer::accept(std::stop_token stop) const {
  if (stop.stop_requested()) return base::stopped();
  const auto accept = [&] { return ::accept4(channel_.handle(), nullptr, nullptr, kSocketFlags); };
  File socket(TRY(when_ready(channel_, POLLIN, accept, stop)));
  TRY(check_peer(socket));
  return Pipe(std::move(socket));
}

}  // namespace platform
