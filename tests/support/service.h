#pragma once

#include <memory>

#include "base/clock.h"
#include "core/service/session.h"
#include "dev_service/service.h"

// The client's side of a running development service.
namespace support {

/// Points VANTORELL_API_HOST at the service for the rest of the test, for child processes too. The
/// first call changes the environment, so make it before any client runs on another thread.
void use_service(const dev_service::Service& service);

/// The key as pairing would return it.
vantorell_desktop_core::credentials::Credentials credentials_of(const dev_service::Key& key);

/// Has the service speak TLS as the API host of `id_tag`, in place of any earlier one, and returns
/// settings that lead there and trust it.
vantorell_desktop_core::http::Transport tls_transport(dev_service::Service& service,
                                                      std::string_view id_tag);

/// A session with a new key. Calls `use_service`, and `tls_transport` for a context identity.
std::shared_ptr<vantorell_desktop_core::session::Session> open_session(
    dev_service::Service& service, base::Clock& clock = base::Clock::system(),
    const dev_service::Grant& grant = {});

}  // namespace support
