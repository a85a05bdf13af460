#include "platform/linux/placeholders/root_state.h"

#include "base/units.h"

namespace platform::placeholders {
namespace {

/// How much of a listing is read in one turn at the volume lock: a few hundred items.
constexpr std::size_t kBatchBytes = 8 * base::kKiB;

struct NamedEntry {
  std::string name;
  Entry entry;
};

/// Moves `offset` on, or resets it at the end of the listing.
SysResult<std::vector<NamedEntry>> read_batch(const Volume& volume, std::string_view path,
                                              std::optional<off_t>& offset) {
  const auto folder = TRY(volume.root().folder(path));
  auto names = TRY(folder.list(*offset, kBatchBytes));
  offset = names.empty() ? std::nullopt : std::optional(names.back().next);
  std::vector<NamedEntry> batch;
  for (auto& listed : names) {
    if (listed.is_dots()) continue;
    auto entry = TRY(folder.slot(listed.name)).read();
    if (failed_with(entry, ENOENT)) continue;
    if (!entry) return std::unexpected(entry.error());
    batch.push_back({std::move(listed.name), *std::move(entry)});
  }
  return batch;
}

}  // namespace

cloud_files::Request RootState::request(std::string_view below, const Entry& entry) const {
  return {.label = entry.placeholder->label,
          .path = absolute(below),
          .file_id = entry.number,
          .file_size = entry.is_file() ? entry.size : 0};
}

SysResult<void> RootState::for_each_in(std::string_view folder,
                                       const std::function<void(std::string, Entry)>& visit) {
  for (std::optional<off_t> offset = 0; offset;) {
    auto batch = TRY(read_batch(*volume.lock(), folder, offset));
    for (auto& [name, entry] : batch) visit(std::move(name), std::move(entry));
  }
  return {};
}

}  // namespace platform::placeholders
