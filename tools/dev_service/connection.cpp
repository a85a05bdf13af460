#include "dev_service/connection.h"

#include <algorithm>
#include <array>
#include <mutex>

#include <httplib.h>
#include <openssl/ssl.h>

#include "base/owned.h"
#include "base/text.h"
#include "base/units.h"

namespace dev_service {
namespace {

constexpr unsigned char kTlsHandshakeRecord = 0x16;
constexpr std::size_t kLargestWrite = 16 * base::kMiB;

/// The bytes of a connection. Calls block without a time limit, so an idle one costs nothing.
class Wire final : public httplib::Stream {
 public:
  explicit Wire(const Socket& socket) : socket_(socket) {}

  /// Shakes hands if the client asks for that. False if that fails.
  bool negotiate(SSL_CTX* tls) {
    unsigned char first = 0;
    if (TEMP_FAILURE_RETRY(::recv(socket(), &first, 1, MSG_PEEK)) != 1) return false;
    if (first != kTlsHandshakeRecord) return true;
    if (tls) ssl_.reset(SSL_new(tls));
    return ssl_ && SSL_set_fd(ssl_.get(), socket()) == 1 && SSL_accept(ssl_.get()) == 1;
  }

  ssize_t read(char* bytes, std::size_t size) override {
    if (unread_.empty()) {
      const auto received = receive();
      if (received <= 0) return received;
      unread_ = {buffer_.data(), static_cast<std::size_t>(received)};
    }
    const auto count = unread_.copy(bytes, size);
    unread_.remove_prefix(count);
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* bytes, std::size_t size) override {
    size = std::min(size, kLargestWrite);
    if (!ssl_) return TEMP_FAILURE_RETRY(::send(socket(), bytes, size, MSG_NOSIGNAL));
    const int sent = SSL_write(ssl_.get(), bytes, static_cast<int>(size));
    return sent > 0 ? sent : -1;
  }

  /// For a text so short that it goes out in one piece.
  void say(std::string_view text) { write(text.data(), text.size()); }

  void cut() const { socket_.shut_down(); }

  socket_t socket() const override { return socket_.get(); }
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  void get_remote_ip_and_port(std::string&, int&) const override {}
  void get_local_ip_and_port(std::string&, int&) const override {}

 private:
  ssize_t receive() {
    if (ssl_) return SSL_read(ssl_.get(), buffer_.data(), static_cast<int>(buffer_.size()));
    return TEMP_FAILURE_RETRY(::recv(socket(), buffer_.data(), buffer_.size(), 0));
  }

  const Socket& socket_;
  base::Owned<SSL, SSL_free> ssl_;
  std::array<char, 64 * base::kKiB> buffer_;
  std::string_view unread_;
};

Request take_request(httplib::Request& parsed) {
  const auto mark = std::min(parsed.target.find('?'), parsed.target.size());
  Request request{.method = parsed.method,
                  .path = parsed.target.substr(0, mark),
                  .query = parsed.target.substr(std::min(mark + 1, parsed.target.size())),
                  .body = std::move(parsed.body)};
  for (const auto& [name, value] : parsed.headers) {
    request.headers.emplace(base::to_ascii_lower(name), value);
  }
  return request;
}

void set_response(httplib::Response& response, Answer answer) {
  const Reply reply = answer.reply;
  response.status = reply.status;
  response.headers.insert(reply.headers.begin(), reply.headers.end());
  if (reply.body.empty()) return;

  response.set_content_provider(
      reply.body.size(), reply.content_type,
      [answer = std::move(answer)](std::size_t, std::size_t, httplib::DataSink& sink) {
        auto rest = answer.reply.body;
        if (answer.midway) {
          const auto half = rest.size() / 2;
          if (!sink.write(rest.data(), half) || !answer.midway()) return false;
          rest.remove_prefix(half);
        }
        return sink.write(rest.data(), rest.size());
      });
}

/// Has httplib read requests from a wire and write replies to it. Its own socket loop will not do:
/// that polls idle connections, is slow to stop, and cannot cut.
class Conversation final : private httplib::Server {
 public:
  Conversation(Wire& wire, const dev_service::Handler& handler, std::stop_token stop)
      : wire_(wire), handler_(handler), stop_(std::move(stop)) {
    // Without a socket of its own, httplib believes that it is shutting down.
    svr_sock_ = wire.socket();

    const std::string any_path = R"([\s\S]*)";
    const auto route = [this](const httplib::Request&, httplib::Response& response) {
      respond(response);
    };
    Get(any_path, route).Post(any_path, route).Put(any_path, route);
    Patch(any_path, route).Delete(any_path, route);
  }

  void run() {
    const auto prepare = [this](httplib::Request& request) { adopt(request); };
    bool closed = false;
    while (!closed && process_request(wire_, /*close_connection=*/false, closed, prepare)) {
    }
  }

 private:
  void adopt(httplib::Request& request) {
    request_ = &request;
    // Ranges are for the handler to serve or to ignore.
    request.ranges.clear();
    // Told no length, httplib would read a body up to the end of the connection.
    if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) {
      request.set_header("Content-Length", "0");
    }
  }

  void respond(httplib::Response& response) {
    if (auto answer = handler_(take_request(*request_), stop_)) {
      set_response(response, *std::move(answer));
      return;
    }
    // libcurl silently repeats a request if a reused connection dies before the first byte.
    wire_.say("HTTP/1.1 100 Continue\r\n\r\n");
    wire_.cut();
  }

  Wire& wire_;
  const dev_service::Handler& handler_;
  std::stop_token stop_;
  httplib::Request* request_ = nullptr;
};

/// httplib builds some tables on first use, behind guards that ThreadSanitizer cannot see in a
/// library built without it. A first request, served before any other, builds them all.
void warm_up_httplib() {
  std::array<int, 2> ends{-1, -1};
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data());
  const Socket client(ends[0]);
  const Socket server(ends[1]);
  Wire(client).say("POST /?a=b HTTP/1.1\r\nRange: bytes=0-1\r\nConnection: close\r\n\r\n");

  Wire wire(server);
  const Handler handler = [](const Request&, std::stop_token) { return Answer{}; };
  Conversation(wire, handler, {}).run();
}

}  // namespace

void serve_connection(const Socket& socket, SSL_CTX* tls, const Handler& handler,
                      std::stop_token stop) {
  static std::once_flag warmed_up;
  std::call_once(warmed_up, warm_up_httplib);

  const std::stop_callback unblock(stop, [&] { socket.shut_down(); });
  Wire wire(socket);
  if (wire.negotiate(tls)) Conversation(wire, handler, stop).run();
  wire.cut();
}

}  // namespace dev_service
