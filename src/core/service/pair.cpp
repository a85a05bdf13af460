/*
 * Obtains a device key by having the user approve this machine. `pair` opens a session, shows the
 * invitation, polls until the status is no longer "pending" and turns that status into a key or an
 * error. The session id and secret from `pair_init` tie these steps together.
 */
#include "core/service/pair.h"

#include <chrono>
#include <cstdint>
#include <utility>

#include "core/service/session.h"

namespace vantorell_desktop_core::pair {
namespace {

using Kind = base::IoError::Kind;

// Room for about ten status requests of 30 seconds each.
constexpr std::chrono::seconds kTimeToAnswer{300};
/// How long the service may hold a status request. It stays below the read time-out.
constexpr std::uint64_t kLongPollSeconds = 30;

// Session s1 with code 42 gives the payload "vantorell:qr-pair:s1:42". The session's secret is
// left out: it must not be shown.
Invitation invitation_to(const api::PairInit& init, std::string_view id_tag) {
  return {.qr_payload = fmt::format("vantorell:qr-pair:{}:{}", init.session_id, init.code),
          .approve_url = approve_url(session::host_override(), id_tag, init.session_id),
          .code = init.code};
}

/// The first status other than "pending".
Result<api::PairStatus> await_answer(const api::ApiClient& client, const api::PairInit& init,
                                     base::Clock& clock, std::stop_token stop) {
  const base::Deadline deadline(clock, kTimeToAnswer, stop);
  while (true) {
    auto answer =
        client.pair_status(init.session_id, init.secret, kLongPollSeconds, deadline.token());
    // Tested before the general case, so that running out of time is reported as `TimedOut` and
    // not as the error of the interrupted request. An answer that arrives at the last moment still
    // counts.
    if (!answer && deadline.expired()) {
      return std::unexpected(io_err(
          Kind::TimedOut, fmt::format("pairing timed out after {} s", kTimeToAnswer.count())));
    }
    // Any other error ends the wait at once; only "pending" leads to another request.
    if (!answer || answer->status != "pending") return answer;
  }
}

// "expired" also covers a session that was not found, as `pair_status` reports it that way.
Result<api::PairResult> key_from(const api::PairStatus& answer) {
  if (answer.status == "expired") {
    return std::unexpected(io_err(Kind::TimedOut, "pairing session expired"));
  }
  if (answer.status == "denied") {
    return std::unexpected(io_err(Kind::PermissionDenied, "pairing denied"));
  }
  if (answer.status != "approved") return decode_error("pair status {}", answer.status);
  if (!answer.result) return decode_error("approved without a key");
  return *answer.result;
}

}  // namespace

Result<api::PairResult> pair(std::string_view id_tag, std::string_view device_name,
                             const ShowInvitation& show, base::Clock& clock, std::stop_token stop) {
  const auto client = TRY(session::home_client(id_tag, std::nullopt));
  const auto init = TRY(client.pair_init(device_name, stop));
  show(invitation_to(init, id_tag));

  const auto answer = TRY(await_answer(client, init, clock, stop));
  auto key = TRY(key_from(answer));
  // The match is exact, so a key for another identity is never returned.
  if (key.id_tag != id_tag) return decode_error("paired as {}, expected {}", key.id_tag, id_tag);
  return key;
}

std::string approve_url(std::optional<std::string_view> host_override, std::string_view id_tag,
                        std::string_view session_id) {
  auto site = host_override && !host_override->empty() ? http::with_scheme(*host_override)
                                                       : fmt::format("https://{}", id_tag);
  while (site.ends_with('/')) site.pop_back();
  return fmt::format("{}/~/pair/{}", site, session_id);
}

ClientError io_err(Kind kind, std::string message) {
  return base::IoError(kind, std::move(message));
}

}  // namespace vantorell_desktop_core::pair
