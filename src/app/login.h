#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/failure.h"
#include "core/service/key_records.h"
#include "core/service/session.h"

// Pairing this machine on the console, and ending a pairing. `name` is what the phone shows.
namespace vantorell {

/// `name`, or else the name of this machine.
std::string device_name(const std::optional<std::string>& name);

/// Shows a QR code on standard error and waits until the user has approved it.
Result<vantorell_desktop_core::api::PairResult> pair_qr(std::string_view id_tag,
                                                        const std::optional<std::string>& name);

/// Pairs and stores the key.
Result<void> run_login(std::string_view id_tag, const std::optional<std::string>& name);

/// Revokes the stored key and deletes it. False if it is deleted but could not be revoked.
Result<bool> run_logout(std::string_view id_tag);

/// Has the service revoke the session's key, and tells the user whether that worked, as it tells
/// the caller. Gives up after ten seconds.
bool revoke(const vantorell_desktop_core::session::Session& session,
            const std::optional<std::string>& name);

/// The same for a key that has no session.
bool revoke(const vantorell_desktop_core::api::PairResult& key,
            const std::optional<std::string>& name);

}  // namespace vantorell
