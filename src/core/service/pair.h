#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "core/service/error.h"
#include "core/service/key_records.h"

namespace vantorell_desktop_core::pair {

/// What the user needs in order to approve this machine.
struct Invitation {
  std::string qr_payload;   ///< For the phone app.
  std::string approve_url;  ///< For a browser.
  std::string code;         ///< To compare with what either of them shows.
};

using ShowInvitation = std::function<void(const Invitation&)>;

/// Gets this machine a device key for the identity. Calls `show` once, on this thread, and then
/// gives the user five minutes to answer. A stop leaves nothing to undo.
Result<api::PairResult> pair(std::string_view id_tag, std::string_view device_name,
                             const ShowInvitation& show, base::Clock& clock, std::stop_token stop);

/// The page on which a pairing session is approved. It is on the identity's host, not its API host.
std::string approve_url(std::optional<std::string_view> host_override, std::string_view id_tag,
                        std::string_view session_id);

ClientError io_err(base::IoError::Kind kind, std::string message);

}  // namespace vantorell_desktop_core::pair
