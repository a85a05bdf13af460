/*
 * Gives callers a client that reaches the files of a key's identity. Without a context identity
 * that is the home client itself. With one, the home client asks for a proxy token, and the client
 * built on it is kept in `proxy_` until shortly before it expires. `refreshing_` is taken before
 * `proxy_` and held through the request, while `proxy_` is locked just long enough to copy or
 * change its value. A token refused early is dropped by `invalidate`, so that `call` gets a new
 * one for its second try.
 */
#include "core/service/session.h"

#include <chrono>
#include <utility>

#include "base/text.h"
#include "platform/process.h"

namespace vantorell_desktop_core::session {
namespace {

namespace json = base::json;
using api::ApiClient;

/// A token this close to its expiry could run out on the way.
constexpr std::int64_t kExpiryMarginSeconds = 60;
/// For a token that does not say when it expires.
constexpr std::int64_t kAssumedLifeSeconds = 3600;

struct Claims {
  std::int64_t exp = 0;
};

json::Status read(const json::Value& value, Claims& claims) {
  TRY(json::expect(value, json::Value::Kind::Object, "struct Claims"));
  return json::read_record(value, "struct Claims", {json::required("exp", claims.exp)});
}

/// Takes no padding, and only the one text that encoding the bytes would give.
std::optional<std::string> decode_base64url(std::string_view text) {
  // A digit's position here is its six-bit value. '=' is not among them, so padding has to be gone
  // already.
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string bytes;
  std::size_t spare = 0;
  int spare_bits = 0;
  for (const char digit : text) {
    const auto value = kAlphabet.find(digit);
    if (value == std::string_view::npos) return std::nullopt;
    spare = spare << 6 | value;
    spare_bits += 6;
    if (spare_bits >= 8) {
      spare_bits -= 8;
      bytes += static_cast<char>(spare >> spare_bits);
      // Keeps just the bits not yet written, so `spare` stays small however long the text is.
      spare &= (1U << spare_bits) - 1;
    }
  }
  // Six bits left over mean a lone last digit, which cannot fill a byte. Other leftovers must be
  // zero: "TWE" gives "Ma" with two zero bits to spare, while "TWF" leaves a 1 and is refused.
  if (spare_bits == 6 || spare != 0) return std::nullopt;
  return bytes;
}

}  // namespace

Result<std::shared_ptr<Session>> Session::make(credentials::Credentials creds, base::Clock& clock,
                                               const http::Transport& transport) {
  // Reads from `creds`, so it has to come before the move below.
  auto home = TRY(home_client(creds.id_tag, creds.api_key, transport));
  return std::shared_ptr<Session>(new Session(std::move(creds), std::move(home), clock, transport));
}

Session::Session(credentials::Credentials creds, ApiClient home, base::Clock& clock,
                 http::Transport transport)
    : creds_(std::move(creds)),
      home_(std::move(home)),
      clock_(clock),
      transport_(std::move(transport)) {}

Result<ApiClient> Session::client(std::stop_token stop) {
  if (!creds_.context_id_tag) return home_;

  const auto held = TRY(refreshing_.lock(stop));
  // Looked at after the wait for `refreshing_`, so a caller that waited finds the token that the
  // one before it fetched.
  const auto known = *proxy_.lock();
  // With an expiry of 1000, the token is used up to second 939 and replaced from 940 on.
  if (known && now(clock_) + kExpiryMarginSeconds < known->expiry) return known->client;

  const auto fetched = TRY(fetch_proxy(stop));
  *proxy_.lock() = fetched;
  return fetched.client;
}

void Session::invalidate() { proxy_.lock()->reset(); }

Result<void> Session::key_dead(const api::Parent& parent, std::stop_token stop) {
  return call([&](const ApiClient& client) { return client.probe(parent, stop); }, stop);
}

// Without a context identity the key itself was refused, and a second try would send the same key.
bool Session::token_refused(const ClientError& error) const {
  return creds_.context_id_tag && error.is<ClientError::Unauthorized>();
}

Result<Session::Proxy> Session::fetch_proxy(std::stop_token stop) const {
  const auto token = TRY(home_.proxy_token(*creds_.context_id_tag, stop)).token;
  // Does not go through `home_client`, whose host override is for the user's own identity.
  auto client = TRY(ApiClient::for_id_tag(*creds_.context_id_tag, token, transport_));
  return Proxy{std::move(client), jwt_exp(token).value_or(now(clock_) + kAssumedLifeSeconds)};
}

std::optional<std::string> host_override() {
  auto host = platform::environment_variable("VANTORELL_API_HOST");
  // A value that is not UTF-8 counts as not set.
  if (host && (host->empty() || !base::is_utf8(*host))) return std::nullopt;
  return host;
}

Result<ApiClient> home_client(std::string_view id_tag, std::optional<std::string> bearer,
                              const http::Transport& transport) {
  if (const auto host = host_override()) {
    return ApiClient::make(*host, std::move(bearer), transport);
  }
  return ApiClient::for_id_tag(id_tag, std::move(bearer), transport);
}

std::int64_t now(const base::Clock& clock) {
  return base::since_epoch<std::chrono::seconds>(clock.wall_time());
}

std::optional<std::int64_t> jwt_exp(std::string_view token) {
  base::pop_field(token, '.');  // The header.
  auto payload = base::pop_field(token, '.');
  while (payload.ends_with('=')) payload.remove_suffix(1);

  const auto claims = json::decode<Claims>(decode_base64url(payload).value_or(""));
  if (!claims) return std::nullopt;
  return claims->exp;
}

}  // namespace vantorell_desktop_core::session
