/*
 * Serves lookups, listings and creations directly from the volume. Each method takes the volume
 * lock and turns node ids into nodes. `look_up`, `create` and `list` take a lookup on the node
 * they hand out, through `find_in`, and `forget` releases it later.
 */
#include "platform/linux/placeholders/tree.h"

#include <dirent.h>

namespace platform::placeholders {
namespace {

// Reads first, so that a missing item takes no lookup that nobody would give back.
SysResult<Found> find_in(Volume& volume, Node& parent, const Slot& slot) {
  auto entry = TRY(slot.read());
  return Found{volume.nodes().acquire(parent, slot.name()).id, std::move(entry)};
}

}  // namespace

SysResult<Found> Tree::look_up(NodeId parent, std::string_view name) {
  const auto volume = state_.volume.lock();
  Node& folder = volume->nodes().at(parent);
  return find_in(*volume, folder, TRY(volume->root().slot(join(TRY(path_of(folder)), name))));
}

SysResult<Found> Tree::describe(NodeId id) {
  const auto volume = state_.volume.lock();
  const Node& node = volume->nodes().at(id);
  auto entry = TRY(volume->read(node));
  return Found{id, std::move(entry), !node.is_orphan()};
}

void Tree::forget(NodeId id, std::uint64_t lookups) {
  // Closing an orphan frees its blocks, which can take long.
  std::shared_ptr<const File> closing;
  // Declared after `closing`, so the lock is released before that reference to the file goes.
  const auto volume = state_.volume.lock();
  Node& node = volume->nodes().at(id);
  if (node.file) closing = node.file->data;
  volume->nodes().release(node, lookups);
}

SysResult<Found> Tree::create(NodeId parent, std::string_view name, mode_t mode) {
  SubPath path;
  SysResult<Found> found;
  {
    // The block ends the lock before `report`, so the event is not sent under it.
    const auto volume = state_.volume.lock();
    Node& folder = volume->nodes().at(parent);
    path = join(TRY(path_of(folder)), name);
    const auto slot = TRY(volume->root().slot(path));
    // The kernel has just found the name free, so the provider was quicker: let it look again.
    if (slot.read()) return failure(ESTALE);
    TRY(S_ISDIR(mode) ? volume->create_folder(slot, mode & ALLPERMS)
                      : volume->create_file(slot, mode & ALLPERMS));
    found = find_in(*volume, folder, slot);
  }
  state_.report(cloud_files::Event::Kind::Create, path);
  return found;
}

Cache Tree::open_listing(NodeId folder) {
  const auto volume = state_.volume.lock();
  Node& node = volume->nodes().at(folder);
  // Balanced by the release in `close_listing`.
  ++node.references;
  const bool stale = node.cache_is_stale;
  // An older handle may yet put into the cache what it was told before the change.
  if (node.listings++ == 0) node.cache_is_stale = false;
  // Only the first open handle clears the mark. Another that opens meanwhile on a stale folder
  // drops the cache too, and leaves the mark for the next.
  return stale ? Cache::Drop : Cache::Keep;
}

void Tree::close_listing(NodeId folder) {
  const auto volume = state_.volume.lock();
  Node& node = volume->nodes().at(folder);
  --node.listings;
  volume->nodes().release(node);
}

SysResult<void> Tree::list(NodeId folder, off_t offset, std::size_t count,
                           const std::function<bool(const ListedName&, const Found&)>& add) {
  constexpr std::size_t kShortestRecord = 24;
  const auto volume = state_.volume.lock();
  Node& node = volume->nodes().at(folder);
  const auto path = path_of(node);
  if (!path) return failure(ENOENT);
  const auto backing = TRY(volume->root().folder(*path));

  // Sized for `count` of the shortest records: 100 items ask for 2,400 bytes plus one full
  // `dirent64`. Longer names yield fewer items.
  for (const auto& listed : TRY(backing.list(offset, sizeof(dirent64) + count * kShortestRecord))) {
    const auto slot = TRY(backing.slot(listed.name));
    const auto found = listed.is_dots() ? Found{.entry = {.type = S_IFDIR, .number = kRootNode}}
                                        : TRY(find_in(*volume, node, slot));
    if (add(listed, found)) continue;
    // The refused item was not handed on, so its lookup is given back here. Dots have no node to
    // release.
    if (found.id != 0) volume->nodes().release(volume->nodes().at(found.id));
    break;
  }
  return {};
}

}  // namespace platform::placeholders
