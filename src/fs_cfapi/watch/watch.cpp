#include "fs_cfapi/watch/watch.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "fs_cfapi/path_map.h"
#include "fs_cfapi/watch/log.h"

namespace vantorell_desktop_fs_cfapi::watch {

Watch::Watch(std::shared_ptr<cloud::SyncRoot> root, core::frontend::OnDemand on_demand,
             core::tree::DbTree tree, base::Runtime& runtime, Access access)
    : root_(std::move(root)),
      on_demand_(std::move(on_demand)),
      entries_(std::move(tree), on_demand_.db, on_demand_.journal, root_->path()),
      alarm_(runtime, [this] { run_next(); }),
      debouncer_(alarm_),
      marks_(*on_demand_.policy),
      retry_rounds_(alarm_),
      retries_(*on_demand_.db),
      populate_(*root_, entries_, retries_,
                [this](const Path& from, const Path& to) { follow_rename(from, to); }),
      holds_(on_demand_, alarm_),
      settler_(*root_, on_demand_, entries_, populate_, retries_),
      recorder_(*root_, on_demand_, entries_, populate_, settler_),
      copies_(*root_, entries_, on_demand_, debouncer_),
      classifier_(*root_, runtime.clock(), entries_, populate_, holds_, debouncer_, copies_, marks_,
                  recorder_, settler_, access),
      ns_(on_demand_, entries_, populate_, holds_, classifier_, recorder_, settler_, access) {}

Result<std::unique_ptr<cloud::Subscription>> Watch::watcher() {
  return root_->watch([this](const Result<cloud::Event>& event) { on_event(event); });
}

void Watch::on_event(const Result<cloud::Event>& event) {
  if (!event) return kLog.warn("watcher: {}", event.error());
  if (event->rescan) {
    kLog.warn("watcher: events were lost; the next connect re-queues local changes");
  }
  if (event->kind == cloud::Event::Kind::Access) return;

  // Nothing else tells of a plain folder's rename, and it may hold placeholders.
  const auto& paths = event->paths;
  if (event->kind == cloud::Event::Kind::Rename && paths.size() == 2) {
    populate_.moved(paths.front(), paths.back());
  }
  for (const auto& path : paths) touch(path);
}

void Watch::closed(const cloud::Request& request) {
  retries_.closed(request.label.identity);
  touch(request.path);
}

void Watch::touch(const Path& path) {
  if (path != root_->path()) debouncer_.touch(path);
}

/// Whatever was waiting or marked is classified under its new path. Finding the old one gone then
/// clears its marks.
void Watch::follow_rename(const Path& from, const Path& to) {
  for (const auto& affected : {debouncer_.paths_from(from), marks_.paths_from(from)}) {
    for (const auto& path : affected) {
      touch(path);
      touch(rebased(path, from, to));
    }
  }
}

void Watch::scanned() {
  const auto lock = root_->lock_namespace();
  holds_.resume();
  take_renames_while_unmounted();
  for (const auto& path : populate_.take_plain()) {
    recorder_.note_base(path);
    touch(path);
  }
}

/// No row has moved since the last connection, so a placeholder away from its entry's place was
/// moved by a program while nothing was mounted. Only an entry that the service moved just before
/// that connection ended, and whose placeholder had yet to follow, looks the same. A new item in
/// the entry's place, as a save by rename leaves it, may take the entry over as it can through the
/// mount; one that carries the entry's record is a copy, and the classifier makes it a new file.
void Watch::take_renames_while_unmounted() {
  for (const auto& stray : populate_.strays()) {
    const auto& label = stray.standing.info().label;
    const auto there = root_->info(stray.place);
    if (there ? there->placeholder && there->placeholder->label.identity == label.identity
              : !failed_with(there, base::IoError::Kind::NotFound)) {
      continue;
    }
    ns_.renamed_while_unmounted({.label = label, .path = stray.standing.path}, stray.place,
                                stray.standing.item.touched);
  }
}

void Watch::walked() {
  auto lock = root_->lock_namespace();
  // Touching a path that waits already would only put its turn off by another quiet period.
  for (const auto& path : populate_.take_plain()) debouncer_.touch_unless_waiting(path);
  const auto unsynced = populate_.take_unsynced();
  lock.unlock();
  settle_all(unsynced);
}

void Watch::settle_all(const std::vector<std::string>& identities) {
  for (const auto& identity : identities) {
    const auto lock = root_->lock_namespace();
    const auto found = populate_.standing(identity);
    if (!found || found->info().in_sync) continue;
    const auto outcome = settler_.settle(found->path, found->item);
    if (!outcome) {
      kLog.warn("{}: marking in sync: {}", found->path, outcome.error());
    } else if (*outcome == Settler::Outcome::Changed) {
      debouncer_.touch_unless_waiting(found->path);
    }
  }
}

/// Quiet paths and held operations take their turns in the order of their times. However long the
/// queue, a file that was quiet in time thus finds the operation that it is to adopt.
void Watch::run_next() {
  const auto lock = root_->lock_namespace();
  const auto now = alarm_.now();
  requeue_failed(now);
  const auto quiet = debouncer_.next();
  const auto held_until = holds_.next_due();
  if (!quiet && !held_until) return;

  const bool path_first = quiet && (!held_until || quiet->quiet_at <= *held_until);
  const auto due = path_first ? quiet->quiet_at : *held_until;
  // Once the time has come, this brings us back for the next one.
  alarm_.set(due);
  if (due > now) return;
  if (path_first) {
    debounce(quiet->path);
  } else {
    holds_.fire_next([this](const paths::Key& place) { return written_until(place); });
  }
}

void Watch::run_now(const std::vector<Path>& paths, std::stop_token stop) {
  for (const auto& path : paths) {
    if (stop.stop_requested()) return;
    const auto lock = root_->lock_namespace();
    debouncer_.hurry(path, [&] { classifier_.classify(path); });
  }
}

void Watch::debounce(const Path& path) {
  debouncer_.debounce(path, [&] { classifier_.classify(path); });
  // A failure may mean no more than that the service is away.
  if (marks_.any_failed()) {
    retry_rounds_.failed();
  } else {
    retry_rounds_.none_failed();
  }
}

/// Once their round has come, the failed paths wait for a quiet period again, among the others.
void Watch::requeue_failed(base::Instant now) {
  const auto round = retry_rounds_.next_due();
  if (!round) return;
  if (*round > now) return alarm_.set(*round);
  retry_rounds_.begin();
  for (const auto& path : marks_.failed()) debouncer_.touch_unless_waiting(path);
}

/// A file that is being written where a held operation left may be the rest of a save, however long
/// the program takes: until its quiet period ends, when it is classified.
std::optional<base::Instant> Watch::written_until(const paths::Key& place) const {
  auto folder = std::optional(root_->path());
  if (place.parent != core::ids::kRoot) {
    folder = populate_.locate(entries_.resolve(place.parent).value_or(place.parent))
                 .value_or(std::nullopt);
  }
  if (!folder) return std::nullopt;
  for (const auto& path : debouncer_.paths_from(*folder)) {
    if (path.parent_path() == *folder && paths::fold(path.filename()) == place.folded_name) {
      return debouncer_.quiet_at(path);
    }
  }
  return std::nullopt;
}

std::size_t Watch::unrecorded() const {
  // A copy whose download failed is fetched again while it stays marked.
  auto paths = marks_.failed();
  std::ranges::move(copies_.paths(), std::back_inserter(paths));
  {
    // A path that is having its turn has had it once the lock is ours.
    const auto lock = root_->lock_namespace();
    std::ranges::copy_if(debouncer_.paths(), std::back_inserter(paths),
                         [&](const Path& path) { return has_news(path); });
  }
  std::ranges::sort(paths);
  return paths.size() - std::ranges::unique(paths).size();
}

/// Whether a path that waits for its turn holds what neither the journal nor the service has. A
/// delete or rename is counted where it is held.
bool Watch::has_news(const Path& path) const {
  const auto item = root_->info(path);
  if (failed_with(item, base::IoError::Kind::NotFound)) return false;
  return !(item && is_safe_elsewhere(path, *item)) && !on_demand_.policy->ignored(shown_name(path));
}

std::vector<std::string> Watch::failed() const {
  std::vector<std::string> names;
  for (const auto& path : marks_.failed()) names.push_back(shown_name(path));
  return names;
}

void Watch::retry(std::stop_token stop) {
  const auto paths = marks_.failed();
  for (const auto& path : paths) touch(path);
  run_now(paths, stop);
}

void Watch::finish(std::stop_token stop) {
  walked();
  // Classifying one path can touch others. Their turns are counted, or a program that goes on
  // writing would keep us here.
  constexpr int kMostTurns = 2;
  std::unordered_map<std::string, int> turns;
  while (!stop.stop_requested()) {
    auto paths = debouncer_.paths();
    std::erase_if(paths, [&](const Path& path) { return ++turns[path.native()] > kMostTurns; });
    if (paths.empty()) break;
    run_now(paths, stop);
  }
  for (auto left = holds_.count(); left > 0 && !stop.stop_requested(); --left) {
    const auto lock = root_->lock_namespace();
    holds_.fire_next();
  }
}

std::vector<std::string> Watch::local_only() const {
  const auto lock = root_->lock_namespace();
  std::vector<std::string> names;
  find_local_only(root_->path(), names);
  return names;
}

void Watch::find_local_only(const Path& folder, std::vector<std::string>& names) const {
  const auto items = root_->list(folder);
  // What cannot be read cannot be vouched for.
  if (!items) return names.push_back(shown_name(folder));
  for (const auto& [name, item] : *items) {
    const auto path = folder / name;
    if (item.kind == cloud::ItemKind::Folder) {
      find_local_only(path, names);
    } else if (!is_safe_elsewhere(path, item) && !on_demand_.policy->ignored(shown_name(path))) {
      names.push_back(shown_name(path));
    }
  }
}

/// Whether the service or the journal has the file's content.
bool Watch::is_safe_elsewhere(const Path& path, const cloud::Item& item) const {
  if (!item.placeholder) return false;
  if (item.placeholder->in_sync) return true;
  return populate_.placed().path_of(item.placeholder->label.identity) == path &&
         settler_.unchanged(item);
}

}  // namespace vantorell_desktop_fs_cfapi::watch
