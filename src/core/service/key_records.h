#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"

// What the service says about keys and tokens. Log these through `debug()`, which hides secrets.
namespace vantorell_desktop_core::api {

namespace json = base::json;

/// What `debug()` shows in place of a secret.
inline constexpr std::string_view kRedacted = R"("<redacted>")";

/// A device key with what it grants.
struct PairResult {
  std::string api_key;
  std::string id_tag;  ///< The identity that the key belongs to.
  std::string scope;
  std::optional<std::string> context_id_tag;  ///< Another identity that the key works for.
  std::string target;  ///< What a mount shows: "*", "__root__", "~" and a room, or a folder id.
  std::string access;
  std::optional<std::string> profile;  ///< The preset of new uploads.
  std::optional<std::string> expires_at;

  bool read_only() const { return access == "R"; }

  /// The form in which it is stored, the key included.
  std::string to_json() const;
  std::string debug() const;

  bool operator==(const PairResult&) const = default;
};

/// A pairing session that has just been opened.
struct PairInit {
  std::string session_id;
  std::string secret;  ///< Proves that a status request comes from whoever opened the session.
  std::string code;    ///< What the user compares before approving.

  std::string debug() const;
};

struct PairStatus {
  std::string status;  ///< "pending", "approved", "denied" or "expired", as far as we know.
  std::optional<PairResult> result;
};

/// A short-lived bearer for the host of another identity.
struct ProxyToken {
  std::string token;
  std::optional<std::vector<std::string>> roles;

  std::string debug() const;
};

json::Status read(const json::Value& value, PairResult& key);
json::Status read(const json::Value& value, PairInit& init);
json::Status read(const json::Value& value, PairStatus& status);
json::Status read(const json::Value& value, ProxyToken& proxy);

}  // namespace vantorell_desktop_core::api
