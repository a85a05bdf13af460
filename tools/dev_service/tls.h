#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

namespace dev_service {

/// What a server needs to speak TLS, and what a client needs to trust it.
struct TlsIdentity {
  std::shared_ptr<SSL_CTX> context;
  std::string certificate_pem;
};

/// A fresh key with a self-signed certificate for these host names and addresses.
TlsIdentity make_tls_identity(const std::vector<std::string>& names);

}  // namespace dev_service
