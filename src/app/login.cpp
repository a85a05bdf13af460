/*
 * Pairs this device, stores or deletes its key, and has the server revoke it. Login stores a key
 * only once pairing has succeeded. Logout refuses while a configured mount uses the pairing, then
 * loads the key, opens a session with it, revokes and deletes. Failed steps return early through
 * `TRY`, but a failed revocation is only a warning and a false result.
 */
#include "app/login.h"

#include "app/qr.h"
#include "base/say.h"
#include "core/control/config.h"
#include "core/service/credentials.h"
#include "core/service/pair.h"
#include "core/store/conflict.h"

namespace vantorell {
namespace {

using namespace std::chrono_literals;
namespace api = vantorell_desktop_core::api;
namespace credentials = vantorell_desktop_core::credentials;
namespace pair = vantorell_desktop_core::pair;
using vantorell_desktop_core::config::Config;
using vantorell_desktop_core::session::Session;

constexpr auto kRevokeLimit = 10s;

void warn_not_revoked(std::string_view reason, const std::optional<std::string>& name) {
  base::say("warning: could not revoke this device's key ({}); remove {} in the Vantorell app.",
            reason, name ? fmt::format("device \"{}\"", *name) : "this device");
}

// Fails on the first configured mount whose account is `id_tag`. A configuration that cannot be
// loaded fails too, so logout stops before it touches the key.
Result<void> check_unused(std::string_view id_tag) {
  const auto config = TRY(Config::load());
  for (const auto& mount : config.mounts) {
    if (mount.account == id_tag) {
      return fail("{0} uses this pairing; run `vantorell unmount {0}` first", mount.mountpoint);
    }
  }
  return {};
}

}  // namespace

std::string device_name(const std::optional<std::string>& name) {
  return name ? *name : vantorell_desktop_core::conflict::device();
}

Result<api::PairResult> pair_qr(std::string_view id_tag, const std::optional<std::string>& name) {
  const auto show = [](const pair::Invitation& invitation) {
    qr::print(invitation.qr_payload, invitation.approve_url, invitation.code);
  };
  // The empty token never asks for a stop, so this caller cannot cancel the wait through it.
  return pair::pair(id_tag, device_name(name), show, base::Clock::system(), {});
}

Result<void> run_login(std::string_view id_tag, const std::optional<std::string>& name) {
  const auto key = TRY(pair_qr(id_tag, name));
  TRY(credentials::store(key));
  return base::print_line(fmt::format("Logged in as {}", key.id_tag));
}

Result<bool> run_logout(std::string_view id_tag) {
  TRY(check_unused(id_tag));
  const auto key = TRY(credentials::load(id_tag));
  if (!key) return fail("{} is not logged in", id_tag);

  const auto session = TRY(Session::make(*key));
  // Revoking needs the session made from the key, so it comes before the deletion. If it fails,
  // the key is deleted all the same and the caller gets false.
  const bool revoked = revoke(*session, std::nullopt);
  TRY(credentials::delete_key(id_tag));
  base::say("Logged out of {} on this machine.", id_tag);
  return revoked;
}

bool revoke(const Session& session, const std::optional<std::string>& name) {
  const base::Deadline deadline(session.clock(), kRevokeLimit);
  const auto revoked = session.home().self_revoke(deadline.token());
  if (revoked) {
    base::say("Revoked this device's key on the server.");
  } else {
    // Once the deadline has passed, the time limit is given as the reason in place of the error
    // that the call returned.
    warn_not_revoked(deadline.expired() ? "timed out" : revoked.error().text(), name);
  }
  return revoked.has_value();
}

bool revoke(const api::PairResult& key, const std::optional<std::string>& name) {
  const auto session = Session::make(key);
  if (session) return revoke(**session, name);
  warn_not_revoked(session.error().text(), name);
  return false;
}

}  // namespace vantorell
