/*
 * Sends requests over pooled connections. `Client::send` takes a connection from the `Pool`, sends
 * on it and moves it into the `Response`, which reads the body from it. When the `Response` goes,
 * `GiveBack` returns the connection; it shares ownership of the pool, so a reply may outlive its
 * client.
 */
#include "core/service/http.h"

#include <utility>
#include <vector>

#include "base/text.h"
#include "base/threading.h"
#include "core/service/connection.h"

namespace vantorell_desktop_core::http {

/// The connections of a client that nobody is using.
class Pool {
 public:
  explicit Pool(Transport transport) : transport_(std::move(transport)) {}

  // Tries the latest idle connection first and drops those that have closed. The lock is not held
  // while a connection is checked or made.
  std::unique_ptr<Connection> take() {
    while (auto connection = take_idle()) {
      if (connection->is_open()) return connection;
    }
    return std::make_unique<Connection>(transport_, proxies_);
  }

  void give_back(std::unique_ptr<Connection> connection) {
    // Done before taking the lock, so that other threads need not wait for it. With 16 already
    // idle, the connection is destroyed instead of kept.
    connection->finish();
    const auto idle = idle_.lock();
    if (idle->size() < kMostIdle) idle->push_back(std::move(connection));
  }

 private:
  static constexpr std::size_t kMostIdle = 16;

  std::unique_ptr<Connection> take_idle() {
    const auto idle = idle_.lock();
    if (idle->empty()) return nullptr;
    auto latest = std::move(idle->back());
    idle->pop_back();
    return latest;
  }

  const Transport transport_;
  const Proxies proxies_ = Proxies::from_environment();
  base::Guarded<std::vector<std::unique_ptr<Connection>>> idle_;
};

void Response::GiveBack::operator()(Connection* connection) const {
  pool->give_back(std::unique_ptr<Connection>(connection));
}

std::uint16_t Response::status() const { return connection_->status(); }

std::optional<std::uint64_t> Response::total_length() const {
  if (status() != kPartialContent) {
    return base::parse_decimal<std::uint64_t>(connection_->header("content-length").value_or(""));
  }
  const auto range = connection_->header("content-range").value_or("");  // "bytes 0-9/1234"
  // The example gives 1234. Without a slash `rfind` gives `npos`, and adding 1 wraps to 0, so the
  // whole text is parsed and `substr` cannot throw.
  return base::parse_decimal<std::uint64_t>(range.substr(range.rfind('/') + 1));
}

Result<std::string_view> Response::next_chunk(std::stop_token stop) {
  return connection_->next_chunk(stop);
}

Result<std::string> Response::read_all(std::stop_token stop) {
  std::string body;
  while (true) {
    const auto chunk = TRY(next_chunk(stop));
    if (chunk.empty()) return body;
    body += chunk;
  }
}

Result<Client> Client::make(const Transport& transport) {
  // A static local is initialised once, even with several threads, and a failure is remembered for
  // later calls.
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (started != CURLE_OK) {
    return std::unexpected(ClientError::Network{curl_easy_strerror(started)});
  }
  return Client(std::make_shared<Pool>(transport));
}

Result<Response> Client::send(const Request& request, std::stop_token stop) const {
  // The lease exists before the request is sent, so a failed send also returns the connection to
  // the pool.
  Response::Lease connection(pool_->take().release(), {pool_});
  TRY(connection->send(request, stop));
  return Response(std::move(connection));
}

}  // namespace vantorell_desktop_core::http
