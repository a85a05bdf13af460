/*
 * Carries out the removals and renames that programs request, after asking the provider about
 * items that are placeholders. `namespace_mutex` is held throughout, so these requests run one at
 * a time, but the volume lock is taken only to plan and again to act, and is free during the
 * callbacks. An item may therefore change in between, which is why it is checked again before
 * anything is done. For a deletion, the act runs inside the provider's callback, when it passes
 * its `Consent`.
 */
#include "platform/linux/placeholders/namespace_changes.h"

namespace platform::placeholders {
namespace {

using cloud_files::Event;
using cloud_files::Status;

/// A ticket that does something when it is passed.
class Consent final : public cloud_files::Ticket {
 public:
  explicit Consent(std::function<SysResult<void>()> act) : act_(std::move(act)) {}

  Result<void> pass() override {
    // Passing twice acts once; the second call returns the first outcome.
    if (!outcome_) outcome_ = act_();
    TRY(*outcome_);
    return {};
  }

  /// What the program hears, given the callback's answer.
  SysResult<void> outcome(Status answer) const {
    // What was done counts for more than the answer: after a successful act the program hears
    // success even if the callback then returns an error. Without a pass, even an answer of
    // success becomes EIO.
    if (outcome_) return *outcome_;
    return failure(answer == Status::AccessDenied ? EACCES : EIO);
  }

 private:
  std::function<SysResult<void>()> act_;
  std::optional<SysResult<void>> outcome_;
};

SysResult<SubPath> path_of(Volume& volume, const Name& name) {
  return join(TRY(path_of(volume.nodes().at(name.parent))), name.name);
}

}  // namespace

struct NamespaceChanges::Item {
  SubPath path;
  Entry entry;

  /// The provider's own operations do not wait while it is being asked.
  SysResult<void> check_still_there(const Volume& volume) const {
    // The inode number tells whether another item has taken the path. It stays when data comes and
    // goes, so a download in the meantime does no harm.
    if (TRY(volume.read(path)).number != entry.number) return failure(ESTALE);
    return {};
  }
};

struct NamespaceChanges::Move {
  Item source;
  SubPath target;
  std::optional<Item> replaced;
};

SysResult<void> NamespaceChanges::remove(const Name& name, mode_t type) {
  const std::lock_guard lock(state_.namespace_mutex);
  // The volume lock is a temporary that ends with this statement, so the act below can take it
  // again.
  const auto item = TRY(find_removable(*state_.volume.lock(), name, type));
  TRY(ask_to_delete(item, [&] -> SysResult<void> {
    const auto volume = state_.volume.lock();
    TRY(item.check_still_there(*volume));
    return volume->remove(item.path);
  }));
  state_.report(Event::Kind::Remove, item.path);
  return {};
}

SysResult<void> NamespaceChanges::rename(const Name& from, const Name& to, OnClash on_clash) {
  const std::lock_guard lock(state_.namespace_mutex);
  const auto move = TRY(plan(*state_.volume.lock(), from, to, on_clash));
  TRY(ask_to_rename(move));
  const auto act = [&] { return carry_out(move); };
  // The provider has agreed to the rename by now. If a placeholder is to be replaced, the whole
  // move becomes the act of its deletion, so a refusal leaves both items in place.
  TRY(move.replaced ? ask_to_delete(*move.replaced, act) : act());

  const auto source = state_.absolute(move.source.path);
  if (move.source.entry.placeholder) {
    callbacks_.renamed(state_.request(move.target, move.source.entry), source);
  }
  state_.watchers.tell(Event::Kind::Rename, {source, state_.absolute(move.target)});
  return {};
}

SysResult<NamespaceChanges::Item> NamespaceChanges::find_removable(Volume& volume, const Name& name,
                                                                   mode_t type) {
  auto path = TRY(path_of(volume, name));
  auto entry = TRY(volume.read(path));
  // Removing a folder as a file gives EISDIR, and a file as a folder ENOTDIR.
  if (entry.is_folder() != (type == S_IFDIR)) return failure(entry.is_folder() ? EISDIR : ENOTDIR);
  if (entry.is_folder() && !TRY(TRY(volume.root().folder(path)).is_empty())) {
    return failure(ENOTEMPTY);
  }
  return Item{std::move(path), std::move(entry)};
}

SysResult<NamespaceChanges::Move> NamespaceChanges::plan(Volume& volume, const Name& from,
                                                         const Name& to, OnClash on_clash) {
  Move move;
  move.source.path = TRY(path_of(volume, from));
  move.source.entry = TRY(volume.read(move.source.path));
  move.target = TRY(path_of(volume, to));
  if (!volume.read(move.target)) {
    TRY(volume.check_move(move.source.path, move.target));
  } else if (on_clash == OnClash::Replace) {
    // Passing the source's type applies the rules of removal to the target: a file cannot replace
    // a folder, and a folder can replace only an empty one.
    move.replaced = TRY(find_removable(volume, to, move.source.entry.type));
  } else {
    return failure(EEXIST);
  }
  return move;
}

SysResult<void> NamespaceChanges::ask_to_rename(const Move& move) {
  if (!move.source.entry.placeholder) return {};
  // Passing this ticket only records the consent. The move has to wait, since the provider may
  // still have to be asked about the item being replaced.
  Consent consent([] { return SysResult<void>(); });
  const auto answer = callbacks_.rename(state_.request(move.source.path, move.source.entry),
                                        consent, {.target = state_.absolute(move.target)});
  // On this error, programs copy and delete instead.
  if (answer == Status::NotSupported) return failure(EXDEV);
  return consent.outcome(answer);
}

SysResult<void> NamespaceChanges::ask_to_delete(const Item& item,
                                                const std::function<SysResult<void>()>& act) {
  if (!item.entry.placeholder) return act();
  Consent consent(act);
  return consent.outcome(
      callbacks_.delete_entry(state_.request(item.path, item.entry), consent, {}));
}

// Takes the volume lock itself, so no caller may hold it. The checks and the move share that one
// lock, so that no other change under it comes between them.
SysResult<void> NamespaceChanges::carry_out(const Move& move) {
  const auto volume = state_.volume.lock();
  TRY(move.source.check_still_there(*volume));
  if (move.replaced) {
    TRY(move.replaced->check_still_there(*volume));
    TRY(volume->replace(move.source.path, move.target));
  } else {
    TRY(volume->move(move.source.path, move.target));
  }
  // As on a local disk, the item itself has changed. The move stands, whatever comes of this.
  std::ignore = volume->set_attributes(move.target, {.changed = now()});
  pinner_.arrived(*volume, move.target, move.source.entry);
  return {};
}

}  // namespace platform::placeholders
