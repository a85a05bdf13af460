#pragma once

#include "platform/linux/placeholders/backing.h"

namespace platform::placeholders {

/// The sole right, among all processes, to connect or clear a root's folder.
class Claim {
 public:
  /// `Busy` while a provider is connected there; the mount of a dead one is cleared. `path` must be
  /// free of links.
  static Result<Claim> make(const Path& path);

  Claim(Claim&&) = default;
  ~Claim();

  const Folder& folder() const { return folder_; }

 private:
  Claim(Folder folder, File lock) : folder_(std::move(folder)), lock_(std::move(lock)) {}

  Folder folder_;
  File lock_;
};

}  // namespace platform::placeholders
