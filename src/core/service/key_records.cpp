/*
 * Reads key and token records from JSON, writes a key back for storage, and formats the records
 * for logs with their secrets replaced. The `read` overloads decide which fields must be present,
 * and the one for `PairStatus` builds on the one for `PairResult`.
 */
#include "core/service/key_records.h"

#include <ranges>
#include <utility>

#include "base/json_writer.h"
#include "base/text.h"

namespace vantorell_desktop_core::api {
namespace {

using base::quote;
using json::optional;
using json::required;

// Quoting keeps the text "none" apart from an absent value, which shows as a bare none.
std::string shown(const std::optional<std::string>& text) { return text ? quote(*text) : "none"; }

// An absent list shows as none, an empty one as [].
std::string shown(const std::optional<std::vector<std::string>>& texts) {
  if (!texts) return "none";
  return fmt::format("[{}]", fmt::join(*texts | std::views::transform(quote), ", "));
}

}  // namespace

// The names match those in `read` for `PairResult`; a change to one side alone would leave stored
// keys unreadable. The result contains the secret key in clear.
std::string PairResult::to_json() const {
  return json::Object()
      .text("apiKey", api_key)
      .text("idTag", id_tag)
      .text("scope", scope)
      .text("contextIdTag", context_id_tag)
      .text("target", target)
      .text("access", access)
      .text("profile", profile)
      .text("expiresAt", expires_at)
      .str();
}

// `kRedacted` brings its own quotes, so it does not go through `quote`. A new secret field needs
// the same treatment.
std::string PairResult::debug() const {
  return fmt::format(
      "PairResult {{ api_key: {}, id_tag: {}, scope: {}, context_id_tag: {}, target: {}, "
      "access: {}, profile: {}, expires_at: {} }}",
      kRedacted, quote(id_tag), quote(scope), shown(context_id_tag), quote(target), quote(access),
      shown(profile), shown(expires_at));
}

std::string PairInit::debug() const {
  return fmt::format("PairInit {{ session_id: {}, secret: {}, code: {} }}", quote(session_id),
                     kRedacted, kRedacted);
}

std::string ProxyToken::debug() const {
  return fmt::format("ProxyToken {{ token: {}, roles: {} }}", kRedacted, shown(roles));
}

json::Status read(const json::Value& value, PairResult& key) {
  return read_record(value, "struct PairResult",
                     {
                         required("apiKey", key.api_key),
                         required("idTag", key.id_tag),
                         required("scope", key.scope),
                         optional("contextIdTag", key.context_id_tag),
                         required("target", key.target),
                         required("access", key.access),
                         optional("profile", key.profile),
                         optional("expiresAt", key.expires_at),
                     });
}

json::Status read(const json::Value& value, PairInit& init) {
  return read_record(value, "struct PairInit",
                     {
                         required("sessionId", init.session_id),
                         required("secret", init.secret),
                         required("code", init.code),
                     });
}

json::Status read(const json::Value& value, PairStatus& status) {
  TRY(read_shared_record(value, "struct PairStatus", {required("status", status.status)}));
  // The key's fields lie beside "status" in the same object. A failure is ignored, since a pending
  // answer has no key, so an approved one that lacks, say, "scope" also leaves `result` empty, and
  // `key_from` in pair.cpp refuses it. The key is moved in only once it has been read whole.
  if (PairResult key; read(value, key)) status.result = std::move(key);
  return {};
}

json::Status read(const json::Value& value, ProxyToken& proxy) {
  return read_record(value, "struct ProxyToken",
                     {required("token", proxy.token), optional("roles", proxy.roles)});
}

}  // namespace vantorell_desktop_core::api
