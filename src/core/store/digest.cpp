/*
 * Computes SHA-256 through OpenSSL, for bytes added in order or for a whole file read in pieces. A
 * failure at any step is kept in the context, so callers of `add` need to check only what `finish`
 * gives.
 */
#include "core/store/digest.h"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/units.h"
#include "platform/file.h"

namespace vantorell_desktop_core::digest {
namespace {

constexpr std::size_t kReadPiece = base::kMiB;

}  // namespace

struct Sha256::Context {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> state{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  bool failed = false;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  // A null state is tested first, so it is never handed to OpenSSL.
  context_->failed =
      !context_->state || EVP_DigestInit_ex(context_->state.get(), EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
  if (context_->failed || bytes.empty()) return;
  context_->failed = EVP_DigestUpdate(context_->state.get(), bytes.data(), bytes.size()) != 1;
}

std::optional<std::string> Sha256::finish() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned size = 0;
  if (context_->failed || EVP_DigestFinal_ex(context_->state.get(), digest.data(), &size) != 1) {
    return std::nullopt;
  }
  // Marks the context as used up: a later `add` does nothing and a second `finish` gives none.
  context_->failed = true;
  std::string hex;
  for (unsigned i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

base::Result<std::string> of_file(const base::Path& path) {
  const auto file = TRY(platform::File::open(path));
  Sha256 sha256;
  std::vector<char> piece(kReadPiece);
  for (std::uint64_t offset = 0;;) {
    const auto count = TRY(file.read_at(offset, piece));
    // Only an empty read ends the loop; a short one just moves `offset` by what came.
    if (count == 0) break;
    sha256.add({piece.data(), count});
    offset += count;
  }
  auto digest = sha256.finish();
  if (!digest) return base::io_error(base::IoError::Kind::Other, "{}: SHA-256 failed", path);
  return *std::move(digest);
}

}  // namespace vantorell_desktop_core::digest
