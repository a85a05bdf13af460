/*
 * Builds a self-signed certificate in memory and pairs it with its private key in an OpenSSL
 * server context. The key is made first, then `self_signed` fills in and signs the certificate,
 * and `to_pem` turns it into text a client can load. Objects made on the way are held through
 * `own`, so a throw from `require` at any step frees them.
 */
#include "dev_service/tls.h"

#include <stdexcept>

#include <fmt/format.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "dev_service/keys.h"

namespace dev_service {
namespace {

constexpr long kDaySeconds = 24 * 60 * 60;

// Null and zero count as failure; a negative result would pass as success.
void require(bool done) {
  if (!done) throw std::runtime_error("cannot make a TLS certificate");
}

template <class T, class Free>
std::shared_ptr<T> own(T* made, Free free) {
  require(made);
  return {made, free};
}

std::string alternative_names(const std::vector<std::string>& names) {
  std::vector<std::string> tagged;
  tagged.reserve(names.size());
  for (const auto& name : names) {
    const bool is_address =
        name.contains(':') || name.find_first_not_of("0123456789.") == name.npos;
    tagged.push_back((is_address ? "IP:" : "DNS:") + name);
  }
  return fmt::to_string(fmt::join(tagged, ","));
}

std::shared_ptr<X509> self_signed(EVP_PKEY* key, const std::vector<std::string>& names) {
  auto certificate = own(X509_new(), X509_free);
  X509* const x509 = certificate.get();
  // A subject of its own keeps it apart from other certificates that a client trusts.
  const auto subject = random_token();
  const auto extension = own(
      X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, alternative_names(names).c_str()),
      X509_EXTENSION_free);

  require(X509_set_version(x509, X509_VERSION_3));
  require(ASN1_INTEGER_set(X509_get_serialNumber(x509), 1));
  // Both offsets count from the system time, so a client clock running a little behind still
  // accepts the certificate.
  require(X509_gmtime_adj(X509_getm_notBefore(x509), -kDaySeconds));
  require(X509_gmtime_adj(X509_getm_notAfter(x509), kDaySeconds));
  require(X509_NAME_add_entry_by_txt(X509_get_subject_name(x509), "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(subject.c_str()), -1,
                                     -1, 0));
  // This copies the subject, so the name must be complete by now.
  require(X509_set_issuer_name(x509, X509_get_subject_name(x509)));
  require(X509_add_ext(x509, extension.get(), -1));
  require(X509_set_pubkey(x509, key));
  // The signature covers the fields set above, so signing comes last.
  require(X509_sign(x509, key, EVP_sha256()));
  return certificate;
}

std::string to_pem(const X509* certificate) {
  const auto memory = own(BIO_new(BIO_s_mem()), BIO_free);
  require(PEM_write_bio_X509(memory.get(), certificate));
  char* text = nullptr;
  // `text` points into the BIO's buffer without a terminating null, hence the copy by size.
  const auto size = BIO_get_mem_data(memory.get(), &text);
  return {text, static_cast<std::size_t>(size)};
}

}  // namespace

TlsIdentity make_tls_identity(const std::vector<std::string>& names) {
  const auto key = own(EVP_EC_gen("P-256"), EVP_PKEY_free);
  const auto certificate = self_signed(key.get(), names);
  const auto context = own(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  // The context takes its own references to certificate and key.
  require(SSL_CTX_use_certificate(context.get(), certificate.get()));
  require(SSL_CTX_use_PrivateKey(context.get(), key.get()));
  return {context, to_pem(certificate.get())};
}

}  // namespace dev_service
