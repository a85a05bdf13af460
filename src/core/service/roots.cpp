#include "core/service/roots.h"

#include <algorithm>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "base/owned.h"

namespace vantorell_desktop_core::http {
namespace {

using Certificates = std::vector<base::Owned<X509, X509_free>>;

constexpr std::string_view kBuiltInPems[] = {
#include "built_in_roots.inc"
};

void parse_into(Certificates& certificates, std::string_view pem) {
  const base::Owned<BIO, BIO_free> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  while (input && BIO_eof(input.get()) == 0) {
    X509* certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr);
    if (certificate == nullptr) break;
    certificates.emplace_back(certificate);
  }
  ERR_clear_error();  // The handshake would take what is left there for its own failure.
}

/// Parsing them takes longer than most commands run, so it waits for the first handshake.
const Certificates& built_in_roots() {
  static const Certificates roots = [] {
    Certificates parsed;
    for (const auto pem : kBuiltInPems) parse_into(parsed, pem);
    return parsed;
  }();
  return roots;
}

}  // namespace

bool trust_roots(SSL_CTX* context, std::string_view extra_pem) {
  Certificates extra_roots;
  parse_into(extra_roots, extra_pem);

  const base::Owned<X509_STORE, X509_STORE_free> store(X509_STORE_new());
  const auto add = [&](const auto& root) {
    return X509_STORE_add_cert(store.get(), root.get()) == 1;
  };
  // The store for verifying overrides the context's general one, which libcurl may add to.
  return store && std::ranges::all_of(built_in_roots(), add) &&
         std::ranges::all_of(extra_roots, add) &&
         SSL_CTX_set1_verify_cert_store(context, store.get()) == 1;
}

}  // namespace vantorell_desktop_core::http
