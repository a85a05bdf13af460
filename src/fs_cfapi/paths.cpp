/*
 * Brings paths and names into comparable forms, by text alone. `same` and `key` rest on the same
 * folding of names.
 */
#include "fs_cfapi/paths.h"

#include "base/text.h"
#include "core/store/names.h"

namespace vantorell_desktop_fs_cfapi::paths {
namespace {

namespace names = vantorell_desktop_core::names;

constexpr std::string_view kVerbatim = R"(\\?\)";
constexpr std::string_view kVerbatimNetwork = R"(\\?\UNC\)";
constexpr std::string_view kNetwork = R"(\\)";

}  // namespace

Path plain(const Path& path) {
  const auto& text = path.native();
  if (!text.starts_with(kVerbatim) || !base::is_utf8(text)) return path;
  // The network prefix begins with the shorter one, so it is tested first: `\\?\UNC\srv\share`
  // becomes `\\srv\share`.
  if (text.starts_with(kVerbatimNetwork)) {
    return std::string(kNetwork).append(text, kVerbatimNetwork.size());
  }
  const auto rest = text.substr(kVerbatim.size());
  const bool has_drive_letter = rest.size() >= 2 && rest[1] == ':';
  // `\\?\C:\a` becomes `C:\a`; a verbatim path without a drive letter keeps its prefix.
  return has_drive_letter ? Path(rest) : path;
}

std::string fold(const Path& path) {
  auto text = base::lossy_utf8(path.native());
  while (text.ends_with(Path::preferred_separator)) text.pop_back();
  return names::fold(text);
}

bool same(const Path& one, const Path& other) { return fold(one) == fold(other); }

Key key(std::string_view parent, std::string_view name) {
  return {std::string(parent), names::fold(name)};
}

}  // namespace vantorell_desktop_fs_cfapi::paths
