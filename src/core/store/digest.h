#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/path.h"
#include "base/result.h"

// The SHA-256 digests by which a file's bytes are known once the file itself has other data.
namespace vantorell_desktop_core::digest {

/// Takes bytes in order and gives their digest in hexadecimal. Not safe to share between threads.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::string_view bytes);
  /// None if the crypto library failed at any step. Ends the use of this object.
  std::optional<std::string> finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

/// The digest of what the file holds.
base::Result<std::string> of_file(const base::Path& path);

}  // namespace vantorell_desktop_core::digest
