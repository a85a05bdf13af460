#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/clock.h"
#include "base/stoppable_mutex.h"
#include "base/threading.h"
#include "core/service/api.h"
#include "core/service/credentials.h"

namespace vantorell_desktop_core::session {

/// One device key at work. It speaks to the key's own identity or, if the key works for another
/// one, to that identity's host with proxy tokens that it keeps fresh. Safe to use from any thread.
class Session {
 public:
  static Result<std::shared_ptr<Session>> make(credentials::Credentials creds,
                                               base::Clock& clock = base::Clock::system(),
                                               const http::Transport& transport = {});

  const credentials::Credentials& creds() const { return creds_; }
  /// The client of the key's own identity, with the key as its bearer.
  const api::ApiClient& home() const { return home_; }
  base::Clock& clock() const { return clock_; }

  /// The client that reaches the files. Callers that need a new proxy token share one request.
  Result<api::ApiClient> client(std::stop_token stop);

  /// Forgets the proxy token.
  void invalidate();

  /// Runs `request` with `client()`, and once more with a new proxy token if that one was refused.
  ///
  ///   session.call([&](const ApiClient& client) { return client.trash(id, stop); }, stop);
  template <std::invocable<const api::ApiClient&> Request>
  std::invoke_result_t<Request&, const api::ApiClient&> call(Request request,
                                                             std::stop_token stop) {
    auto result = request(TRY(client(stop)));
    if (result || !token_refused(result.error())) return result;
    invalidate();
    return request(TRY(client(stop)));
  }

  /// Succeeds while the key may list under `parent`. A revoked key gets `Forbidden`.
  Result<void> key_dead(const api::Parent& parent, std::stop_token stop);

 private:
  struct Proxy {
    api::ApiClient client;
    std::int64_t expiry;  ///< In seconds since 1970.
  };

  Session(credentials::Credentials creds, api::ApiClient home, base::Clock& clock,
          http::Transport transport);

  bool token_refused(const ClientError& error) const;
  Result<Proxy> fetch_proxy(std::stop_token stop) const;

  const credentials::Credentials creds_;
  const api::ApiClient home_;
  base::Clock& clock_;
  const http::Transport transport_;

  base::StoppableMutex refreshing_;  ///< Held while a new token is asked for.
  base::Guarded<std::optional<Proxy>> proxy_;
};

/// The value of VANTORELL_API_HOST, which replaces the API host of the user's own identity. None
/// if it is empty.
std::optional<std::string> host_override();

/// A client for the identity's own API host, or for the override.
Result<api::ApiClient> home_client(std::string_view id_tag, std::optional<std::string> bearer,
                                   const http::Transport& transport = {});

/// Whole seconds since 1970.
std::int64_t now(const base::Clock& clock = base::Clock::system());

/// When a JSON Web Token says that it expires. Its signature is not checked.
std::optional<std::int64_t> jwt_exp(std::string_view token);

}  // namespace vantorell_desktop_core::session
