/*
 * Keeps the tree of drives, folders and files in memory and tells the feeds of changes to it.
 * Renaming, moving, trashing and restoring go through `relocate`, which compares the feeds that
 * show each entry before and after; new entries and changed content go through `announce`. Nodes
 * are never removed, so the pointers between them and in the lookup maps stay good.
 */
#include "dev_service/files.h"

#include <algorithm>
#include <utility>

#include "dev_service/refusal.h"

namespace dev_service {
namespace {

/// An entry, and the feeds that show it.
struct Shown {
  const Node* node;
  std::set<Feed*> feeds;
};

// Climbs from the node itself to its drive, so a folder's own feed tells of the folder too. What
// lies in the trash is shown by none.
std::set<Feed*> feeds_showing(const Node& node) {
  std::set<Feed*> feeds;
  if (!node.is_live()) return feeds;
  for (const Node* above = &node; above; above = above->parent) {
    if (above->feed) feeds.insert(above->feed.get());
  }
  return feeds;
}

/// `top` and all below it, each folder before its entries.
std::vector<Shown> survey(const Node& top) {
  std::vector<Shown> subtree{{&top, feeds_showing(top)}};
  // The vector is its own queue. It is walked by index because `push_back` may move its elements.
  for (std::size_t next = 0; next < subtree.size(); ++next) {
    const Node* folder = subtree[next].node;
    for (const auto& [rank, child] : folder->children) {
      subtree.push_back({child, feeds_showing(*child)});
    }
  }
  return subtree;
}

void require_live(const Node& node) {
  if (!node.is_live()) throw not_found(node.id);
}

void require_live_entry(const Node& node) {
  require_live(node);
  if (!node.parent) throw invalid("a drive is not an entry");
}

void require_fit_parent(const Node& node, const Node& folder) {
  if (!folder.is_folder()) throw invalid("{} is not a folder", folder.id);
  // A folder below itself would close a ring of parents, and `is_live` and `room` would never
  // return. Whether the folder is live is left to the caller, as `restore` accepts one in the
  // trash.
  if (folder.is_within(node)) throw invalid("{} cannot move into itself", node.id);
}

std::size_t size_of(const Content& content) { return content.bytes ? content.bytes->size() : 0; }

}  // namespace

Files::Files(base::Clock& clock) : clock_(clock) { add_drive(""); }

std::int64_t Files::now() const {
  return base::since_epoch<std::chrono::seconds>(clock_.wall_time());
}

Node* Files::drive(std::string_view room) const {
  // The drive of a removed room stays in `drives_` but is hidden here, and so are its entries in
  // `find`. Adding the room again brings them back.
  return room.empty() || rooms_.contains(room) ? drives_.find(room)->second : nullptr;
}

Node* Files::find(std::string_view id) const {
  const auto found = by_id_.find(id);
  return found != by_id_.end() && drive(found->second->room()) ? found->second : nullptr;
}

void Files::add_room(const std::string& name) {
  rooms_.insert(name);
  if (!drives_.contains(name)) add_drive(name);
}

Content Files::new_content(Bytes bytes) {
  return {.id = fmt::format("c{}", ++contents_made_), .bytes = std::move(bytes)};
}

void Files::finalize_content_ids() {
  for (Node& node : nodes_) {
    if (std::exchange(node.content.pending, false)) announce(node);
  }
}

Node& Files::create(Node& folder, Draft draft) {
  Node& node = seed(folder, std::move(draft));
  announce(node);
  return node;
}

Node& Files::seed(Node& folder, Draft draft) {
  require_live(folder);
  if (!folder.is_folder()) throw invalid("{} is not a folder", folder.id);

  // A deque keeps its elements in place as it grows, which the stored pointers rely on.
  Node& node = nodes_.emplace_back();
  // Drives take up numbers too: with the home drive alone, the first entry is "e2".
  node.serial = nodes_.size();
  node.id = fmt::format("e{}", node.serial);
  node.name = std::move(draft.name);
  node.file_type = draft.file_type;
  node.content_type = std::move(draft.content_type);
  node.content = std::move(draft.content);
  node.created_at = node.modified_at = now();
  node.parent = &folder;

  folder.children.emplace(node.rank(), &node);
  by_id_.emplace(node.id, &node);
  bytes_used_ += size_of(node.content);
  return node;
}

void Files::replace(Node& file, Content content) {
  require_live(file);
  if (!file.is_file()) throw invalid("{} is not a file", file.id);

  // Only current content counts, not old versions. A smaller content makes the difference wrap,
  // and the sum wraps back: 100 used, with 40 replaced by 10, ends at 70.
  bytes_used_ += size_of(content) - size_of(file.content);
  file.modified_at = now();
  file.content.pending = false;
  file.versions.push_back({std::exchange(file.content, std::move(content)), file.modified_at});
  announce(file);
}

void Files::touch(Node& file) {
  require_live(file);
  if (!file.is_file()) throw invalid("{} is not a file", file.id);
  file.modified_at = now();
  announce(file);
}

void Files::move(Node& node, Node& folder, std::string name) {
  require_live_entry(node);
  require_live(folder);
  require_fit_parent(node, folder);
  relocate(node, [&] {
    node.parent = &folder;
    node.name = std::move(name);
  });
}

void Files::trash(Node& node) {
  require_live_entry(node);
  relocate(node, [&] { node.trashed = true; });
}

void Files::restore(Node& node, Node& folder) {
  if (node.is_live()) return;
  require_fit_parent(node, folder);
  // Brings back the folders above first, each into its own parent. This ends at a drive at the
  // latest, since a drive cannot be trashed.
  if (!folder.is_live()) restore(folder, *folder.parent);
  relocate(node, [&] {
    node.parent = &folder;
    node.trashed = false;
  });
}

void Files::watch(Node& folder) {
  if (!folder.feed) folder.feed = std::make_unique<Feed>();
}

void Files::forget_feeds() {
  for (Node& node : nodes_) {
    if (node.feed) node.feed->forget();
  }
}

void Files::add_drive(const std::string& room) {
  Node& top = nodes_.emplace_back();
  // Drives share this id, so they are left out of `by_id_` and found by room.
  top.id = kRootId;
  top.name = room;
  top.file_type = kFolderType;
  watch(top);
  drives_.emplace(room, &top);
}

void Files::announce(const Node& node) const {
  for (Feed* feed : feeds_showing(node)) feed->record(node.id, Feed::Event::Changed, now());
}

// A feed that a subtree leaves or enters tells of all its entries, since a client keeps a row for
// each. One that shows it before and after tells of its top alone.
void Files::relocate(Node& node, const std::function<void()>& change) const {
  // Both the survey and the erasure need the state before the change: the feeds follow from the
  // parents, and the rank from the name.
  const auto subtree = survey(node);
  node.parent->children.erase(node.rank());
  change();
  if (!node.trashed) node.parent->children.emplace(node.rank(), &node);

  const auto stamp = now();
  for (const auto& [entry, before] : subtree) {
    const auto after = feeds_showing(*entry);
    for (Feed* feed : before) {
      if (!after.contains(feed)) feed->record(entry->id, Feed::Event::Gone, stamp);
    }
    for (Feed* feed : after) {
      if (entry == &node || !before.contains(feed)) {
        feed->record(entry->id, Feed::Event::Changed, stamp);
      }
    }
  }
}

}  // namespace dev_service
