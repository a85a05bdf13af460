#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "platform/file.h"

// Files as any program would use them. A failure throws.
namespace support {

using base::Path;

/// A fresh folder, removed with its content, and any mount in it, at the end of the scope.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const Path& path() const { return path_; }
  Path operator/(const Path& name) const { return path_ / name; }

 private:
  Path path_;
};

/// Sets or, given none, unsets an environment variable until the end of the scope. Make it before
/// starting any thread.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value);
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable();

 private:
  const char* name_;
  std::optional<std::string> before_;
};

/// Gives this process and its children a fresh home and temporary folder for good, and cuts them
/// off from the user's keyring, display and proxies.
void isolate_from_user(const Path& home);

/// Writes the file in place, creating missing folders. Returns `path`.
Path write_file(const Path& path, std::string_view content);
std::string read_file(const Path& path);

/// `flags` are those of open(2).
platform::File open_file(const Path& path, int flags);

/// Keeps a file from changing, its attributes included, until the end of the scope, as `chattr +i`
/// does. The scope may outlive a mount over the file. It takes root.
class ImmutableFile {
 public:
  explicit ImmutableFile(const Path& path);
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  ~ImmutableFile();

 private:
  platform::File file_;
};

/// Writes a program that has the shell run `commands`.
void write_script(const Path& path, std::string_view commands);

std::set<std::string> names_in(const Path& folder);

/// Everything below the folder, read as a program would, by relative path: a folder shows as
/// "name/" and is empty. This is the form of the development service's trees.
std::map<std::string, std::string> read_tree(const Path& folder);

/// The permission bits, as in 0600.
unsigned mode_of(const Path& path);

/// Bytes without a pattern, the same for the same seed.
std::string noise(std::size_t size, std::uint64_t seed = 1);

}  // namespace support
