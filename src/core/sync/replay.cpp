#include "core/sync/replay.h"

#include <utility>
#include <variant>

#include "core/store/conflict.h"
#include "core/sync/applier.h"
#include "core/sync/entry_row.h"
#include "core/sync/obstacles.h"
#include "core/sync/requests.h"

namespace vantorell_desktop_core::sync {
namespace {

using api::ApiClient;
using conflict::Action;
using conflict::LocalChange;
using conflict::RemoteChange;
using journal::OpKind;

constexpr int kMaxResends = 3;

/// Whether the service can be asked to compare its content with this.
bool is_usable_base(const std::optional<std::string>& content_id) {
  return content_id && !ids::is_pending(*content_id) && !ids::is_provisional(*content_id);
}

/// Whether the service has yet to finish storing the content.
bool is_unfinished(const std::optional<std::string>& content_id) {
  return content_id && ids::is_provisional(*content_id);
}

/// An edit of content whose id the service has yet to make final waits, as for a busy service.
ClientError not_final_yet(std::string_view content_id) {
  constexpr std::uint16_t kServiceUnavailable = 503;
  return ClientError::Http{.status = kServiceUnavailable,
                           .message = fmt::format("the id of {} is not final yet", content_id)};
}

bool is_named(std::string_view found, std::string_view name) { return found == name; }

/// Conflict copies carry the minute in which they were made, which a later attempt cannot know.
bool is_copy_of(std::string_view found, std::string_view name) {
  return conflict::is_conflict_name(found, name, conflict::device());
}

/// Whether the entry is out of our sight, so that it cannot be what we made.
bool is_hidden(const ClientError& error) {
  return error.is<ClientError::NotFound>() || error.is<ClientError::Forbidden>();
}

/// An answer without an id would give the entry's row the empty id.
Result<api::FileView> named(api::FileView created) {
  if (created.id.empty()) return decode_error("answer without an id");
  return created;
}

}  // namespace

ClientError incomplete(const journal::PendingOp& op) {
  return ClientError::Decode{fmt::format("journal op {} incomplete", op.seq)};
}

Replay::Replay(const Services& services, const tree::Layout& layout, const journal::PendingOp& op,
               std::stop_token stop)
    : services_(services),
      layout_(layout),
      op_(op),
      stop_(std::move(stop)),
      name_(op.name.value_or("")) {
  if (op.parent_id) parent_ = layout.parent_of(*op.parent_id);
}

Result<void> Replay::run() {
  Obstacles obstacles(*services_.session, *services_.db, layout_, op_, stop_);
  auto sent = send();
  for (int resends = 0; !sent && resends < kMaxResends; ++resends) {
    auto next = TRY(obstacles.clear(sent.error()));
    if (auto* lost = std::get_if<remedy::GiveWay>(&next)) return give_way(std::move(lost->entry));
    if (std::holds_alternative<remedy::None>(next)) break;
    sent = send();
  }
  return sent;
}

Result<void> Replay::send() {
  switch (op_.kind) {
    case OpKind::Create: return replay_create();
    case OpKind::Replace: return replay_replace();
    case OpKind::Mkdir: return replay_mkdir();
    case OpKind::Rename: return replay_patch(std::nullopt);
    case OpKind::Move: return replay_patch(parent_);
    case OpKind::Trash: return replay_trash();
  }
  std::unreachable();
}

Result<void> Replay::replay_create() {
  const auto folder = TRY(parent());
  const auto content = TRY(staged());
  const auto created = TRY(create(folder, content));
  services_.feed->ledger().identify(created.id);

  auto content_id = created.content_id;
  if (content_id && ids::is_provisional(*content_id)) {
    auto landing = services_.uploader->wait(created.id, "", *created.content_id, content, stop_);
    if (landing.overtaken) return copy_beside(created.id);
    content_id = std::move(landing.content_id);
  }
  return acknowledge(created.id, content_id);
}

Result<void> Replay::replay_replace() {
  const auto folder = TRY(parent());
  const auto content = TRY(staged());
  const auto entry = TRY(tree::fetch_entry(*services_.session, op_.entry_id, stop_));
  if (tree::in_trash(entry)) {
    for (const auto action : conflict::decide(LocalChange::Replace, RemoteChange::Gone)) {
      if (action != Action::RestoreRemote) continue;
      TRY(tree::restore_entry(*services_.session, op_.entry_id, folder, stop_));
    }
  }

  if (TRY(is_mere_copy(entry, content))) return acknowledge(std::nullopt, entry.content_id);
  // An earlier attempt may have found the entry changed, and left ours beside it.
  if (auto copy = TRY(made_before(folder, is_copy_of, &content))) {
    return settle_conflict({.file = *std::move(copy)});
  }
  TRY(take_final_base());
  TRY(sending());
  if (!is_usable_base(op_.base_content_id)) {
    return settle_conflict(TRY(services_.uploader->sibling(folder, name_, content, stop_)));
  }
  const auto outcome = TRY(services_.uploader->replace(op_.entry_id, *op_.base_content_id, name_,
                                                       content, folder, stop_));
  if (const auto* sibling = std::get_if<upload::Sibling>(&outcome)) {
    return settle_conflict(sibling->copy);
  }
  return acknowledge(std::nullopt, std::get<upload::Replaced>(outcome).content_id);
}

/// A file of unknown origin, such as an earlier mount of the folder has left, is often just what
/// the entry holds, and so is one that an earlier attempt sent, also while the service has yet to
/// finish storing it. Neither is a conflict.
Result<bool> Replay::is_mere_copy(const api::FileView& entry, const Path& content) const {
  if (op_.base_content_id && !op_.sent) return false;
  if (!is_usable_base(entry.content_id) && !(op_.sent && is_unfinished(entry.content_id))) {
    return false;
  }
  auto same = services_.uploader->holds(entry, content, stop_);
  if (!same && !tree::is_transient(same.error())) return false;
  return same;
}

/// An edit of content whose id the service has yet to make final, as of our own last upload, is
/// based on the final id once the service gives it; until then it waits, and is tried again later.
/// If other content has taken the place of that content first, the base stays as it is, and the
/// edit goes beside theirs.
Result<void> Replay::take_final_base() {
  if (!op_.base_content_id || is_usable_base(op_.base_content_id)) return {};
  const auto shown = TRY(services_.journal->resolve(*op_.base_content_id));
  // The feed may have brought the final id since the operation was read.
  if (is_usable_base(shown)) {
    op_.base_content_id = shown;
    return {};
  }
  const auto kept = services_.cache->get(shown);
  if (!ids::is_provisional(shown) || !kept) return {};

  auto landing = services_.uploader->wait(op_.entry_id, "", shown, *kept, stop_);
  if (landing.overtaken || !landing.content_id) return {};
  if (is_unfinished(landing.content_id)) return std::unexpected(not_final_yet(shown));
  const auto& final_id = *landing.content_id;
  TRY(services_.db->batch(
      [&] { return feed::take_final_id(*services_.db, *services_.cache, shown, final_id); }));
  op_.base_content_id = final_id;
  return {};
}

Result<void> Replay::replay_mkdir() {
  const auto folder = TRY(parent());
  const auto created = TRY(make_folder(folder));
  services_.feed->ledger().identify(created.id);
  return acknowledge(created.id, std::nullopt);
}

Result<void> Replay::replay_patch(const std::optional<api::Parent>& target) {
  const auto patch = [&](const ApiClient& client) {
    return client.patch(op_.entry_id, op_.name, target, stop_);
  };
  TRY(services_.session->call(patch, stop_));
  return acknowledge(std::nullopt, std::nullopt);
}

/// A delete was made of the content that the file held then. If another device has given the entry
/// other content since, theirs outweighs the delete, as it would in the feed: the entry stays, and
/// comes back here.
Result<void> Replay::replay_trash() {
  if (is_usable_base(op_.base_content_id)) {
    auto entry = tree::fetch_entry(*services_.session, op_.entry_id, stop_);
    if (!entry && entry.error().is<ClientError::NotFound>()) return acknowledge({}, {});
    auto current = TRY(std::move(entry));
    if (!tree::in_trash(current) && current.content_id != op_.base_content_id) {
      return give_way(std::move(current));
    }
  }
  const auto trash = [&](const ApiClient& client) { return client.trash(op_.entry_id, stop_); };
  auto trashed = services_.session->call(trash, stop_);
  if (!trashed && !trashed.error().is<ClientError::NotFound>()) return trashed;
  return acknowledge(std::nullopt, std::nullopt);
}

Result<api::FileView> Replay::create(const api::Parent& folder, const Path& content) {
  if (auto made = TRY(made_before(folder, is_named, &content))) return renamed(*std::move(made));
  TRY(sending());
  return named(TRY(services_.uploader->create(folder, name_, content, stop_)).file);
}

Result<api::FileView> Replay::make_folder(const api::Parent& folder) {
  if (auto made = TRY(made_before(folder, is_named, nullptr))) return renamed(*std::move(made));
  TRY(sending());
  const auto mkdir = [&](const ApiClient& client) { return client.mkdir(folder, name_, stop_); };
  return named(TRY(services_.session->call(mkdir, stop_)));
}

Result<std::optional<api::FileView>> Replay::made_before(const api::Parent& folder, NameTest fits,
                                                         const Path* content) {
  if (!op_.sent) return std::nullopt;
  // Another device's file may have taken the name since, so that ours is to be a conflict copy.
  const auto fits_ours = [&](std::string_view found) {
    return fits(found, name_) || (op_.sent_name && fits(found, *op_.sent_name));
  };
  std::vector<api::FileView> candidates;
  const auto take = [&](api::FileView file) {
    const bool is_folder = file.file_type == api::kFolderType;
    if (!file.id.empty() && is_folder == !content && fits_ours(file.file_name)) {
      candidates.push_back(std::move(file));
    }
  };
  TRY(tree::fetch_each(*services_.session, folder, take, stop_));

  for (auto& candidate : candidates) {
    if (TRY(services_.db->get(candidate.id))) continue;
    if (!content) return candidate;
    // Another device's file may have gone since the listing.
    auto same = services_.uploader->holds(candidate, *content, stop_);
    if (!same && is_hidden(same.error())) continue;
    if (TRY(same)) return candidate;
  }
  return std::nullopt;
}

Result<api::FileView> Replay::renamed(api::FileView made) {
  if (made.file_name == name_) return made;
  const auto rename = [&](const ApiClient& client) {
    return client.patch(made.id, name_, std::nullopt, stop_);
  };
  return named(TRY(services_.session->call(rename, stop_)));
}

Result<void> Replay::sending() {
  if (op_.sent && op_.sent_name == name_) return {};
  TRY(services_.journal->sending(op_.seq, name_));
  op_.sent = true;
  op_.sent_name = name_;
  return {};
}

Result<void> Replay::copy_beside(const std::string& created) {
  // The creation is done. What is left is an operation of its own, so that an attempt that fails
  // from here on makes no second file.
  TRY(services_.journal->created_without_content(op_.seq, created));
  op_.kind = OpKind::Replace;
  op_.entry_id = created;
  op_.base_content_id.reset();
  op_.sent = false;
  op_.sent_name.reset();
  return replay_replace();
}

Result<void> Replay::settle_conflict(const api::UploadResponse& copy) {
  for (const auto action : conflict::decide(LocalChange::Replace, RemoteChange::Changed)) {
    if (action == Action::ConflictCopy) {
      keep_sent(copy.file.content_id);
    } else if (action == Action::ApplyRemote) {
      TRY(services_.journal->ack_as_copy(op_.seq, copy.file.content_id));
      // If this fails, the poller finds the row with its pending content and fetches it again.
      if (auto entry = tree::fetch_entry(*services_.session, op_.entry_id, stop_)) {
        std::ignore = services_.feed->pull(*std::move(entry));
      }
    }
  }
  return {};
}

Result<void> Replay::acknowledge(const OptionalId& entry_id, const OptionalId& content_id) {
  constexpr auto kStamp = "UPDATE entries SET updated_at = ?2 WHERE entry_id = ?1";
  const auto changed = entry_id.value_or(op_.entry_id);
  keep_sent(content_id);
  return services_.db->batch([&]() -> Result<void> {
    TRY(services_.journal->ack(op_.seq, entry_id, content_id));
    TRY(services_.db->conn()->execute(kStamp, changed, tree::kAwaitingEcho));
    services_.feed->ledger().acknowledge();
    return {};
  });
}

// Acknowledging deletes the staged file. After a restart, this copy is what tells a file that still
// holds what was sent from one that was written since.
void Replay::keep_sent(const OptionalId& content_id) {
  if (op_.staged_blob) std::ignore = services_.cache->put(content_id, *op_.staged_blob);
}

Result<void> Replay::give_way(api::FileView entry) {
  // The feed tells of a deletion, and weighs it against the entry's other operations.
  if (tree::in_trash(entry)) return services_.journal->ack(op_.seq);
  return services_.db->batch([&]() -> Result<void> {
    TRY(services_.journal->ack(op_.seq));
    return services_.feed->pull(std::move(entry));
  });
}

Result<api::Parent> Replay::parent() const {
  if (!parent_) return std::unexpected(incomplete(op_));
  return *parent_;
}

Result<Path> Replay::staged() const {
  if (!op_.staged_blob) return std::unexpected(incomplete(op_));
  return *op_.staged_blob;
}

}  // namespace vantorell_desktop_core::sync
