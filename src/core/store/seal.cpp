/*
 * Masks file content by mixing into it a ChaCha20 keystream that depends on the key, the path and
 * the offset. apply finds the block that holds the offset, lets start_of turn it and the path into
 * the cipher's start, and changes the bytes in place; a second call with the same arguments undoes
 * the first. Content masked under one path therefore cannot be unmasked under another. zero_fill
 * passes zeros through apply before writing them.
 */
#include "core/store/seal.h"

#include <algorithm>
#include <string>

#include <openssl/evp.h>

#include "base/owned.h"
#include "base/units.h"
#include "core/store/siphash.h"
#include "platform/random.h"

namespace vantorell_desktop_core::seal {
namespace {

constexpr std::uint64_t kBlock = 64;
// The block number has four bytes, so the keystream ends after 2^32 blocks of 64 bytes, which is
// 256 GiB.
constexpr std::uint64_t kKeystreamLength = kBlock << 32;
constexpr std::uint64_t kPiece = 64 * base::kKiB;

/// Where ChaCha20 starts: the number of a block in four bytes, then twelve bytes of nonce.
using Start = std::array<std::uint8_t, 16>;

std::unexpected<base::IoError> cipher_failed() {
  return base::io_error(base::IoError::Kind::Other, "seal: cipher failed");
}

/// The nonce is the SipHash-1-3 digest of the path under a key of zeros.
base::Result<Start> start_of(const base::Path& path, std::uint64_t block) {
  constexpr std::size_t kCounterSize = 4;
  const auto nonce = siphash13(path.string());
  if (!nonce) return cipher_failed();

  Start start{};
  for (std::size_t i = 0; i < kCounterSize; ++i) {
    // The lowest byte goes first: block 258 becomes 2, 1, 0, 0.
    start[i] = static_cast<std::uint8_t>(block >> (8 * i));
  }
  for (std::size_t i = 0; i < sizeof *nonce; ++i) {
    start[kCounterSize + i] = static_cast<std::uint8_t>(*nonce >> (8 * i));
  }
  return start;
}

base::Result<void> mix_in_keystream(EVP_CIPHER_CTX& cipher, std::span<char> bytes) {
  while (!bytes.empty()) {
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    // OpenSSL takes lengths as int, so long input goes in pieces.
    int size = static_cast<int>(std::min(bytes.size(), kPiece));
    if (EVP_EncryptUpdate(&cipher, data, &size, data, size) != 1) return cipher_failed();
    bytes = bytes.subspan(size);
  }
  return {};
}

}  // namespace

base::Result<Seal> Seal::random() {
  Key key;
  TRY(platform::fill_random(key));
  return Seal(key);
}

base::Result<void> Seal::apply(const base::Path& path, std::uint64_t offset,
                               std::span<char> bytes) const {
  // Testing offset first keeps the subtraction from wrapping around.
  if (offset >= kKeystreamLength || bytes.size() > kKeystreamLength - offset) {
    return base::io_error(base::IoError::Kind::Other, "seal: range is past the keystream's end");
  }
  const auto start = TRY(start_of(path, offset / kBlock));
  const base::Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> cipher(EVP_CIPHER_CTX_new());
  if (!cipher || EVP_EncryptInit(cipher.get(), EVP_chacha20(), key_.data(), start.data()) != 1) {
    return cipher_failed();
  }
  // The cipher starts at a whole block. For offset 100 that is block 1, and 36 throwaway bytes use
  // up the keystream before it.
  std::array<char, kBlock> skipped{};
  TRY(mix_in_keystream(*cipher, std::span(skipped).first(offset % kBlock)));
  return mix_in_keystream(*cipher, bytes);
}

base::Result<void> Seal::zero_fill(const platform::File& file, const base::Path& path,
                                   std::uint64_t start, std::uint64_t end) const {
  std::string piece;
  for (auto offset = start; offset < end; offset += piece.size()) {
    // apply masks the piece in place, so each round needs fresh zeros.
    piece.assign(std::min(kPiece, end - offset), '\0');
    TRY(apply(path, offset, piece));
    TRY(file.write_at(offset, piece));
  }
  return {};
}

}  // namespace vantorell_desktop_core::seal
