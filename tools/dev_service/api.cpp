/*
 * Routes each request to pairing, key management or files, and turns a refusal thrown along the
 * way into a JSON error reply. The two pairing routes need no key, since they are how a client
 * gets one; everything else must first authenticate with a bearer token. Opening a pairing returns
 * a session id and a secret, which the client then uses to poll for the verdict.
 */
#include "dev_service/api.h"

#include "base/text.h"
#include "dev_service/file_routes.h"
#include "dev_service/refusal.h"
#include "dev_service/request.h"

namespace dev_service {
namespace {

// The scheme is matched exactly, case and space included: "Bearer abc" gives "abc", while "bearer
// abc" is refused, as is a missing header.
std::string bearer_of(const Request& request) {
  constexpr std::string_view kScheme = "Bearer ";
  const auto authorization = header(request, "authorization").value_or("");
  if (!authorization.starts_with(kScheme)) throw unauthorized();
  return authorization.substr(kScheme.size());
}

// Without a key, the status is all that the client learns.
JsonObject status_of(const Verdict& verdict) {
  JsonObject status;
  status.text("status", verdict.status);
  if (!verdict.key) return status;

  const Grant& grant = verdict.key->grant;
  return status.text("apiKey", verdict.key->api_key)
      .text("idTag", grant.id_tag)
      .text("scope", "files")
      .text_or_null("contextIdTag", grant.context_id_tag.value_or(""))
      .text("target", grant.target)
      .text("access", grant.access)
      .text_or_null("profile", grant.profile.value_or(""));
}

Reply issue_proxy_token(State& state, const Caller& caller, const Request& request) {
  const auto id_tag = Fields::of_body(request, {"idTag"}).required("idTag");
  // A proxy token cannot beget another. A key without a context is refused for any `idTag`, as an
  // empty optional equals no value.
  if (caller.by_proxy_token || caller.key.grant.context_id_tag != id_tag) {
    throw forbidden("E-AUTH-CONTEXT");
  }
  const auto token = state.keys.issue_proxy_token(caller.key, state.settings.proxy_token_lifetime);
  return data_reply(JsonObject().text("token", token).raw("roles", R"(["member"])"));
}

Reply revoke(State& state, const Caller& caller) {
  if (caller.by_proxy_token) throw forbidden("E-AUTH-CONTEXT");
  state.keys.revoke(caller.key.api_key);
  return {};
}

}  // namespace

Reply Api::answer(Request request, std::stop_token stop) {
  try {
    if (matches(request, route::kPairInit)) return open_pairing(request);
    if (matches(request, route::kPairStatus)) return poll_pairing(request, stop);
    // The request is moved only after both matches have read it.
    return answer_key_holder(std::move(request));
  } catch (const Refusal& refusal) {
    return json_reply(refusal.status, error_json(refusal.code, base::lossy_utf8(refusal.what())));
  }
}

Reply Api::open_pairing(const Request& request) {
  const auto device_name = Fields::of_body(request, {"deviceName"}).optional("deviceName");
  if (!device_name) throw invalid("deviceName is missing");

  const auto session = pairings_.open(*device_name);
  // The lock lasts as long as this `if`. The verdict is in before the reply goes out, so the
  // client's first poll can find it.
  if (const auto state = state_.lock(); state->settings.auto_approve) {
    pairings_.decide(session.pairing.session_id,
                     {"approved", state->issue_key(*state->settings.auto_approve)});
  }
  return data_reply(JsonObject()
                        .text("sessionId", session.pairing.session_id)
                        .text("secret", session.secret)
                        .text("code", session.pairing.code),
                    201);
}

Reply Api::poll_pairing(const Request& request, std::stop_token stop) {
  const auto timeout = base::parse_decimal<std::uint32_t>(
      Fields::of_query(request, {"timeout"}).required("timeout"));
  if (!timeout) throw invalid("bad timeout");

  // The wait ends at the client's timeout or on `stop`, whichever comes first. The state is not
  // locked meanwhile, so a long poll does not hold up other requests.
  const base::Deadline deadline(clock_, std::chrono::seconds(*timeout), stop);
  const auto secret = header(request, "vantorell-pair-secret").value_or("");
  return data_reply(
      status_of(pairings_.await_verdict(segment(request, 3), secret, deadline.token())));
}

Reply Api::answer_key_holder(Request request) {
  // Held until the reply is made, so requests with keys are handled one at a time. Authentication
  // comes before routing.
  const auto state = state_.lock();
  const auto caller = state->keys.authenticate(bearer_of(request));
  if (matches(request, route::kProxyToken)) return issue_proxy_token(*state, caller, request);
  if (matches(request, route::kRevoke)) return revoke(*state, caller);
  return answer_file_request(*state, caller, std::move(request));
}

}  // namespace dev_service
