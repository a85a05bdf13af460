/*
 * Lets a client under test reach a development service by way of the environment, a key's
 * credentials and transport settings, which `open_session` puts together.
 */
#include "support/service.h"

#include <cstdlib>

#include "support/must.h"

namespace support {

namespace core = vantorell_desktop_core;

void use_service(const dev_service::Service& service) {
  const auto address = service.address();
  // Skipped when the host is already set, since setenv must not run while another thread reads the
  // environment.
  if (core::session::host_override() != address) ::setenv("VANTORELL_API_HOST", address.c_str(), 1);
}

core::credentials::Credentials credentials_of(const dev_service::Key& key) {
  return {.api_key = key.api_key,
          .id_tag = key.grant.id_tag,
          .scope = "files",
          .context_id_tag = key.grant.context_id_tag,
          .target = key.grant.target,
          .access = key.grant.access,
          .profile = key.grant.profile};
}

core::http::Transport tls_transport(dev_service::Service& service, std::string_view id_tag) {
  // TLS is served for a name such as `ax-q.ada.example`, while the connection itself goes to the
  // service's port on loopback, so that name needs no DNS entry.
  return {.extra_roots = service.serve_tls({fmt::format("ax-q.{}", id_tag)}),
          .connect_to = fmt::format("127.0.0.1:{}", service.port())};
}

std::shared_ptr<core::session::Session> open_session(dev_service::Service& service,
                                                     base::Clock& clock,
                                                     const dev_service::Grant& grant) {
  use_service(service);
  const auto transport = grant.context_id_tag ? tls_transport(service, *grant.context_id_tag)
                                              : core::http::Transport{};
  return must(
      core::session::Session::make(credentials_of(service.issue_key(grant)), clock, transport));
}

}  // namespace support
