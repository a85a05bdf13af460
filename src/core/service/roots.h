#pragma once

#include <string_view>

struct ssl_ctx_st;

namespace vantorell_desktop_core::http {

/// Makes a TLS context trust the built-in public roots and the certificates in `extra_pem`, and
/// none that this machine is set up with. False if that could not be done.
[[nodiscard]] bool trust_roots(ssl_ctx_st* context, std::string_view extra_pem);

}  // namespace vantorell_desktop_core::http
