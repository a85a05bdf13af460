/*
 * Decides whether a file stays local, by its name first and then by its size, and remembers the
 * answer by path and in the ignore policy. `kept` either sets both records or clears them through
 * `clear_kept`.
 */
#include "fs_cfapi/watch/marks.h"

#include <optional>

#include "base/text.h"
#include "core/store/siphash.h"
#include "fs_cfapi/paths.h"
#include "fs_cfapi/watch/log.h"

namespace vantorell_desktop_fs_cfapi::watch {

using core::ignore::Kept;

std::uint64_t mark_key(const Path& path) {
  constexpr char kEndOfText = '\xFF';
  // A path that cannot be hashed gets key 0, which it shares with others that fail.
  return core::siphash13(paths::fold(path) + kEndOfText).value_or(0);
}

std::string shown_name(const Path& path) {
  return base::lossy_utf8(path.has_filename() ? path.filename().native() : path.native());
}

bool Marks::kept(const Path& path, std::uint64_t size, Patterns patterns) {
  std::optional<Kept> reason;
  if (patterns == Patterns::Apply && policy_.ignored(shown_name(path))) {
    reason = Kept::Ignored;
  } else if (size > policy_.max_file_size()) {
    reason = Kept::TooLarge;
  } else {
    clear_kept(path);
    return false;
  }
  set_kept(path);
  policy_.mark(mark_key(path), reason);
  kLog.info("{}: not synced ({}); kept local", path, core::ignore::name_of(*reason));
  return true;
}

void Marks::clear_kept(const Path& path) {
  // The lock is released before the policy is called, and a path without a mark causes no call.
  if (kept_.lock()->erase(path)) policy_.mark(mark_key(path), std::nullopt);
}

std::vector<Path> Marks::paths_from(const Path& top) const {
  auto marked = kept_.lock()->paths_from(top);
  // A path that carries both marks is listed twice.
  for (auto& path : failed_.lock()->paths_from(top)) marked.push_back(std::move(path));
  return marked;
}

}  // namespace vantorell_desktop_fs_cfapi::watch
