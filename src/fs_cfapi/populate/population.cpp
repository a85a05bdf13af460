#include "fs_cfapi/populate/population.h"

#include <deque>
#include <unordered_set>
#include <utility>
#include <variant>

#include "fs_cfapi/populate/log.h"

namespace vantorell_desktop_fs_cfapi::populate {
namespace {

namespace db = core::db;

template <class T>
T pop(std::vector<T>& stack) {
  auto top = std::move(stack.back());
  stack.pop_back();
  return top;
}

/// The entries announced since their last turn, each once, in the order of their first
/// announcement. A turn reads the entry as it is by then, and so takes in all its announcements.
class Queue {
 public:
  /// Takes in what has been announced, waiting for it while nothing is queued. False once nothing
  /// more will come, or when stopped.
  bool take_in(db::ChangeReceiver& changes, std::stop_token stop) {
    std::size_t taken = 0;
    if (order_.empty() && !closed_) {
      auto change = changes.receive(stop);
      if (!change) return false;
      add(*std::move(change));
      ++taken;
    }
    // A turn may wait long for the namespace lock, so what has come meanwhile leaves the channel
    // first. No more than it holds, so that a steady stream still leaves time for turns.
    for (; taken < db::kChangeCapacity && !closed_ && lost_ == 0; ++taken) {
      auto change = changes.try_receive();
      if (!change) break;
      add(*std::move(change));
    }
    return lost_ != 0 || !order_.empty();
  }

  /// How many changes were lost, if some were. Then what is queued goes too, since only a full
  /// pass can make up for them.
  std::uint64_t take_lost() {
    if (lost_ != 0) {
      order_.clear();
      queued_.clear();
    }
    return std::exchange(lost_, 0);
  }

  std::string pop() {
    auto id = std::move(order_.front());
    order_.pop_front();
    queued_.erase(id);
    return id;
  }

 private:
  void add(db::Change change) {
    if (auto* changed = std::get_if<db::Changed>(&change)) {
      if (queued_.insert(changed->entry_id).second) order_.push_back(std::move(changed->entry_id));
    } else if (const auto* lagged = std::get_if<db::Lagged>(&change)) {
      lost_ = lagged->lost;
    } else {
      closed_ = true;
    }
  }

  std::deque<std::string> order_;
  std::unordered_set<std::string> queued_;
  std::uint64_t lost_ = 0;
  bool closed_ = false;
};

/// A full pass takes in every change that was announced before it.
void drop_backlog(db::ChangeReceiver& changes) {
  for (std::size_t dropped = 0; dropped <= db::kChangeCapacity; ++dropped) {
    if (!changes.try_receive()) return;
  }
}

/// The value of a step about an entry. A failure is logged and gives the empty value.
template <class T>
T or_warn(const std::string& id, core::Result<T> result) {
  if (result) return *std::move(result);
  kLog.warn("placeholders: {}: {}", id, result.error());
  return T();
}

}  // namespace

void Population::run(db::ChangeReceiver changes, const std::function<void()>& walked,
                     std::stop_token stop) {
  walk(stop);
  Queue queue;
  while (!stop.stop_requested()) {
    walked();
    if (!queue.take_in(changes, stop)) return;

    if (const auto lost = queue.take_lost()) {
      kLog.warn("placeholders: missed {} changes, re-walking", lost);
      scan(stop);
      drop_backlog(changes);
      walk(stop);
    } else {
      apply(queue.pop(), stop);
    }
  }
}

void Population::scan(std::stop_token stop) {
  std::vector<Path> folders = {root_.path()};
  while (!folders.empty() && !stop.stop_requested()) {
    const auto folder = pop(folders);
    const auto lock = root_.lock_namespace();
    const auto items = root_.list(folder);
    if (!items) continue;
    for (const auto& [name, item] : *items) {
      auto path = folder / name;
      populate_.met(path, item);
      if (item.kind == cloud::ItemKind::Folder) folders.push_back(std::move(path));
    }
  }
}

void Population::walk(std::stop_token stop) {
  const auto pass = descend(std::string(core::ids::kRoot), stop);
  if (stop.stop_requested()) return;
  kLog.info("placeholders: walk: {} folders, {} files, {} not placed", pass.folders, pass.files,
            pass.not_placed);
  if (pass.complete) {
    prune_unseen(pass, stop);
  } else {
    kLog.warn("placeholders: listing incomplete, not pruning");
  }
}

/// Places all that the store has below a node.
Population::Pass Population::descend(std::string top, std::stop_token stop) {
  Pass pass;
  std::vector<std::string> nodes = {std::move(top)};
  while (!nodes.empty()) {
    const auto node = pop(nodes);
    const auto children = entries_.children(node);
    if (!children) {
      kLog.warn("placeholders: list {}: {}", node, children.error());
      pass.complete = false;
      continue;
    }
    for (const auto& child : *children) {
      if (stop.stop_requested()) return pass;
      pass.seen.insert(child.id);
      if (!has_safe_name(child)) continue;

      const auto lock = root_.lock_namespace();
      if (!or_warn(child.id, follow(child.id))) ++pass.not_placed;
      ++(child.is_folder() ? pass.folders : pass.files);
      if (child.is_folder()) {
        nodes.push_back(child.id);
        if (const auto path = populate_.placed().path_of(child.id)) populate_.take_hollow(*path);
      }
    }
  }
  return pass;
}

void Population::prune_unseen(const Pass& pass, std::stop_token stop) {
  auto lock = root_.lock_namespace();
  const auto unseen = populate_.placed().identities_except(pass.seen);
  lock.unlock();

  for (const auto& identity : unseen) {
    if (stop.stop_requested()) return;
    const auto item_lock = root_.lock_namespace();
    // It may have been made, or moved past the walk, while that was under way.
    const auto place = entries_.path_of(identity);
    if (place && !*place) or_warn(identity, prune(identity));
  }
}

void Population::apply(const std::string& id, std::stop_token stop) {
  auto lock = root_.lock_namespace();
  auto hollow = or_warn(id, follow_chain(id));
  lock.unlock();
  if (hollow) descend(*std::move(hollow), stop);
}

/// Brings the entry and the folders above it in line with their rows. Gives the topmost of them
/// whose children have yet to be placed.
core::Result<std::optional<std::string>> Population::follow_chain(const std::string& id) {
  const auto links = TRY(entries_.chain(id));
  if (links.empty() && TRY(entries_.gone(id))) TRY(prune(id));

  std::optional<std::string> hollow;
  for (const auto& link : links) {
    const bool is_entry = &link == &links.back();
    if (is_entry || TRY(folder_of(link.id)) != link.path) TRY(follow(link.id));
    const auto folder = TRY(populate_.locate(link.id));
    if (folder && populate_.take_hollow(*folder) && !hollow) hollow = link.id;
  }
  return hollow;
}

/// Places an entry in its parent's folder, wherever that stands for now. False if it is left
/// without a placeholder.
core::Result<bool> Population::follow(const std::string& id) {
  const auto entry = TRY(entries_.get(id));
  if (!entry || !has_safe_name(entry->child)) return false;
  const auto folder = TRY(folder_of(entry->parent));
  return folder && populate_.place(entry->child, *folder / entry->child.name);
}

/// The folder that holds the children of a node: its placeholder, or a plain folder in its place.
core::Result<std::optional<Path>> Population::folder_of(const std::string& node) {
  if (node == core::ids::kRoot) return root_.path();
  if (auto placed = TRY(populate_.locate(node))) return placed;

  auto path = TRY(entries_.path_of(node));
  if (!path) return std::nullopt;
  const auto item = root_.info(*path);
  if (!item || item->kind != cloud::ItemKind::Folder || item->placeholder) return std::nullopt;
  return path;
}

core::Result<void> Population::prune(const std::string& id) {
  if (const auto found = TRY(populate_.find(id))) populate_.prune(found->path);
  return {};
}

}  // namespace vantorell_desktop_fs_cfapi::populate
