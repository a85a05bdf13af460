/*
 * Asks the service about a refused operation's entry and destination folders, and turns the
 * answers into a remedy. The kind of refusal picks one of two paths, and both can climb from the
 * operation's parent folder to the folders above it. Transient failures of these lookups come back
 * as errors, so that no remedy rests on an answer that never arrived.
 */
#include "core/sync/obstacles.h"

#include <algorithm>
#include <utility>

#include "core/sync/requests.h"

namespace vantorell_desktop_core::sync {
namespace {

using journal::OpKind;

/// Ends the climb through folders that the service has in a circle.
constexpr std::size_t kMaxDepth = 256;

bool is_folder_id(std::string_view node) {
  return node != ids::kRoot && node != api::kTrashId && !ids::is_room(node);
}

}  // namespace

Result<Remedy> Obstacles::clear(const ClientError& refusal) {
  if (refusal.is<ClientError::NotFound>()) return clear_missing();
  const bool invalid = refusal.is<ClientError::Http>() && !tree::is_transient(refusal);
  if (invalid && op_.kind == OpKind::Move) return clear_circle();
  return remedy::None{};
}

Result<Remedy> Obstacles::clear_missing() {
  if (op_.kind == OpKind::Rename || op_.kind == OpKind::Move) {
    auto entry = TRY(look_up(op_.entry_id));
    if (!entry) return remedy::None{};
    if (tree::in_trash(*entry)) return remedy::GiveWay{*std::move(entry)};
  }
  if (op_.kind == OpKind::Rename) return remedy::Resend{};

  // The list runs from the destination upwards, so its last element is the highest folder reached,
  // and that is the one to restore.
  const auto folders = TRY(lineage());
  if (folders.empty() && ids::is_local(op_.entry_id)) return remedy::None{};
  if (!folders.empty() && tree::in_trash(folders.back())) TRY(restore(folders.back().id));
  return remedy::Resend{};
}

Result<Remedy> Obstacles::clear_circle() {
  const auto folders = TRY(lineage());
  // If A is to move into B while the service has B inside A, the lineage is B, A. Finding A there
  // means that the move would close a circle.
  const auto itself = std::ranges::find(folders, op_.entry_id, &api::FileView::id);
  if (itself != folders.end()) return remedy::GiveWay{*itself};
  if (folders.empty()) return remedy::None{};
  return remedy::Resend{};
}

Result<void> Obstacles::restore(const std::string& folder_id) {
  if (const auto row = TRY(db_.get(folder_id)); row && !ids::is_local(row->parent_id)) {
    const auto parent = layout_.parent_of(row->parent_id);
    auto restored = tree::restore_entry(session_, folder_id, parent, stop_);
    // A transient failure must not fall through, or a mere outage would send the folder to the
    // root.
    if (restored || tree::is_transient(restored.error())) return restored;
  }
  // The place that we know for it is none that the service accepts.
  return tree::restore_entry(session_, folder_id, layout_.root, stop_);
}

Result<std::vector<api::FileView>> Obstacles::lineage() {
  std::vector<api::FileView> folders;
  // An operation without a parent counts as one at the root, which gives an empty list.
  auto node = op_.parent_id.value_or(std::string(ids::kRoot));
  while (is_folder_id(node) && folders.size() < kMaxDepth) {
    auto folder = TRY(look_up(node));
    if (!folder) break;
    node = layout_.node_of(*folder);
    folders.push_back(*std::move(folder));
  }
  return folders;
}

Result<std::optional<api::FileView>> Obstacles::look_up(const std::string& entry_id) {
  auto entry = tree::fetch_entry(session_, entry_id, stop_);
  if (entry) return *std::move(entry);
  if (tree::is_transient(entry.error())) return std::unexpected(entry.error());
  return std::nullopt;
}

}  // namespace vantorell_desktop_core::sync
