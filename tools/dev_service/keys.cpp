/*
 * Issues device keys and short-lived proxy tokens, and tells from a bearer text who is calling. A
 * proxy token only leads to its key, so `authenticate` resolves either kind to a key and then
 * checks whether that key is revoked.
 */
#include "dev_service/keys.h"

#include <algorithm>
#include <random>

#include <openssl/evp.h>

#include "dev_service/refusal.h"

namespace dev_service {
namespace {

std::string base64url(std::string_view bytes) {
  // The encoder writes four characters for every three bytes begun, and a closing null, which this
  // size always holds. The resize drops the rest: "a" gives "YQ==" and finally "YQ".
  std::string text(2 * bytes.size() + 4, '\0');
  text.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                              reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size())));
  std::ranges::replace(text, '+', '-');
  std::ranges::replace(text, '/', '_');
  std::erase(text, '=');
  return text;
}

}  // namespace

std::string random_token() {
  std::random_device random;
  return fmt::format("{:08x}{:08x}{:08x}", random(), random(), random());
}

Key Keys::issue(Grant grant) {
  keys_.push_back({.api_key = "key-" + random_token(), .grant = std::move(grant)});
  return keys_.back();
}

// The key stays in `keys_`, so its holder is told that it is revoked, not that it is unknown.
void Keys::revoke(const std::string& api_key) { revoked_.insert(issued(api_key).api_key); }

std::vector<Key> Keys::valid() const {
  auto keys = keys_;
  std::erase_if(keys, [&](const Key& key) { return revoked_.contains(key.api_key); });
  return keys;
}

std::string Keys::issue_proxy_token(const Key& key, std::chrono::seconds lifetime) {
  const auto expiry = clock_.wall_time() + lifetime;
  const auto claims =
      fmt::format(R"({{"exp":{}}})", base::since_epoch<std::chrono::seconds>(expiry));
  auto token =
      fmt::format("{}.{}.{}", base64url(R"({"alg":"HS256"})"), base64url(claims), random_token());
  // The stored expiry is what `authenticate` checks; it does not read the claims.
  proxy_tokens_[token] = {key.api_key, expiry};
  return token;
}

Caller Keys::authenticate(const std::string& bearer) const {
  const auto token = proxy_tokens_.find(bearer);
  const bool by_proxy_token = token != proxy_tokens_.end();
  if (by_proxy_token && token->second.expiry <= clock_.wall_time()) throw unauthorized();

  const Key& key = issued(by_proxy_token ? token->second.api_key : bearer);
  if (revoked_.contains(key.api_key)) throw forbidden("E-AUTH-REVOKED");
  return {key, by_proxy_token};
}

// The reference holds only until the next `issue`, which may move the keys.
const Key& Keys::issued(const std::string& api_key) const {
  const auto found = std::ranges::find(keys_, api_key, &Key::api_key);
  if (found == keys_.end()) throw unauthorized();
  return *found;
}

}  // namespace dev_service
