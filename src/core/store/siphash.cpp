/*
 * Hashes text in one call to OpenSSL's SipHash and returns the eight digest bytes as one number.
 */
#include "core/store/siphash.h"

#include <array>
#include <ranges>

#include <openssl/core_names.h>
#include <openssl/evp.h>

namespace vantorell_desktop_core {

std::optional<std::uint64_t> siphash13(std::string_view bytes) {
  constexpr std::array<std::uint8_t, 16> kKey{};
  std::array<std::uint8_t, sizeof(std::uint64_t)> digest{};
  std::size_t digest_size = digest.size();
  // OpenSSL's defaults are two and four rounds.
  unsigned compression_rounds = 1;
  unsigned final_rounds = 3;
  // The entries point at the variables above, which must live until the call is over.
  const std::array settings = {
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &digest_size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &compression_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &final_rounds),
      OSSL_PARAM_construct_end(),
  };
  if (EVP_Q_mac(nullptr, "SIPHASH", nullptr, nullptr, settings.data(), kKey.data(), kKey.size(),
                reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), digest.data(),
                digest.size(), nullptr) == nullptr) {
    return std::nullopt;
  }

  std::uint64_t value = 0;
  // The first byte is the lowest: digest bytes 1, 2 and six zeros give 513.
  for (const auto byte : std::views::reverse(digest)) value = value << 8 | byte;
  return value;
}

}  // namespace vantorell_desktop_core
