#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "core/service/error.h"
#include "core/service/http_request.h"

// HTTP/1.1 with TLS. Every failure is a `Network` error, except that of a call asked to stop.
namespace vantorell_desktop_core::http {

class Connection;
class Pool;

/// The status of a reply that carries only the range asked for.
inline constexpr std::uint16_t kPartialContent = 206;

/// A reply whose head has arrived and whose body is fetched as it is read. Dropping it abandons
/// the rest. For one thread at a time.
class Response {
 public:
  std::uint16_t status() const;

  /// The length of the whole content, of which a 206 reply carries only a range. None if the
  /// server does not say.
  std::optional<std::uint64_t> total_length() const;

  /// Waits for the next piece of the body, which stays valid until the next call. Empty at the
  /// end; a body that was cut short is an error.
  Result<std::string_view> next_chunk(std::stop_token stop);

  /// All that is left of the body.
  Result<std::string> read_all(std::stop_token stop);

 private:
  friend class Client;

  struct GiveBack {
    void operator()(Connection* connection) const;
    std::shared_ptr<Pool> pool;
  };
  using Lease = std::unique_ptr<Connection, GiveBack>;

  explicit Response(Lease connection) : connection_(std::move(connection)) {}

  Lease connection_;
};

/// Sends requests over connections that it keeps for reuse and shares with its copies. It follows
/// no redirect. Safe to use from any thread.
class Client {
 public:
  /// Takes its proxies from the environment.
  static Result<Client> make(const Transport& transport);

  /// Waits for the head of the reply, whatever its status.
  Result<Response> send(const Request& request, std::stop_token stop) const;

 private:
  explicit Client(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

  std::shared_ptr<Pool> pool_;
};

}  // namespace vantorell_desktop_core::http
