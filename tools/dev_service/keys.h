#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "dev_service/records.h"

namespace dev_service {

/// Who has sent a request.
struct Caller {
  Key key;
  bool by_proxy_token = false;
};

/// A text that nobody can guess, fit for a header or an address.
std::string random_token();

/// Device keys, and the proxy tokens that stand for them.
class Keys {
 public:
  explicit Keys(base::Clock& clock) : clock_(clock) {}

  Key issue(Grant grant);
  void revoke(const std::string& api_key);
  std::vector<Key> valid() const;

  /// A JSON Web Token that states its expiry.
  std::string issue_proxy_token(const Key& key, std::chrono::seconds lifetime);
  void expire_proxy_tokens() { proxy_tokens_.clear(); }

  /// Throws a `Refusal` unless `bearer` is a valid key or token.
  Caller authenticate(const std::string& bearer) const;

 private:
  struct ProxyToken {
    std::string api_key;
    base::SystemTime expiry;
  };

  const Key& issued(const std::string& api_key) const;

  base::Clock& clock_;
  std::vector<Key> keys_;
  std::set<std::string> revoked_;
  std::map<std::string, ProxyToken> proxy_tokens_;
};

}  // namespace dev_service
