#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "fs_cfapi/entries.h"
#include "fs_cfapi/ns/holds.h"
#include "fs_cfapi/populate/populate.h"
#include "fs_cfapi/vocabulary.h"
#include "fs_cfapi/watch/copies.h"
#include "fs_cfapi/watch/debouncer.h"
#include "fs_cfapi/watch/marks.h"
#include "fs_cfapi/watch/recorder.h"
#include "fs_cfapi/watch/settler.h"

namespace vantorell_desktop_fs_cfapi::watch {

/// Decides what a changed path means: a new entry, new content for one, or nothing that can be
/// synced. The caller holds the namespace lock.
class Classifier {
 public:
  /// An entry or node; none for an item that stays local.
  using Id = std::optional<std::string>;

  Classifier(cloud::SyncRoot& root, base::Clock& clock, const Entries& entries,
             populate::Populate& populate, ns::Holds& holds, Debouncer& debouncer, Copies& copies,
             Marks& marks, Recorder& recorder, Settler& settler, Access access)
      : root_(root),
        clock_(clock),
        entries_(entries),
        populate_(populate),
        holds_(holds),
        debouncer_(debouncer),
        copies_(copies),
        marks_(marks),
        recorder_(recorder),
        settler_(settler),
        access_(access) {}

  /// A failure is logged and marked.
  void classify(const Path& path);

  /// The node that a folder stands for, as far as its placeholder tells.
  Id node_of(const Path& folder) const;
  /// The node for new children of a folder. One that has none becomes an entry first.
  core::Result<Id> node_for_dir(const Path& folder);

 private:
  enum class Examined { Done, Later };

  core::Result<Examined> examine(const Path& path, Result<cloud::Item> found);
  bool is_written_since(const Path& path, const cloud::Item& item) const;
  core::Result<std::optional<cloud::Item>> release_copy(const Path& copy, const cloud::Item& item);
  core::Result<bool> awaits_backup(const Path& path);
  bool vanished(const Path& path) const;
  core::Result<void> edited(const Path& path, const cloud::Item& item);
  core::Result<Id> created(const Path& path, const cloud::Item& item);

  Id save_by_replacement(const Path& path, const cloud::Item& item, const std::string& parent);
  core::Result<std::string> adopt(const Path& path, const cloud::Item& item, const ns::Held& held);

  core::Result<Id> take_over(const Path& path, const cloud::Item& item,
                             const core::db::EntryRow& row);
  bool clashes(const Path& path, const cloud::Item& item, const core::db::EntryRow& row) const;
  Result<void> keep_backup(const Path& backup);
  Result<void> release_backup(const Path& backup);
  Result<void> step_aside(const Path& path);
  void enter(const Path& folder);

  cloud::SyncRoot& root_;
  base::Clock& clock_;
  const Entries& entries_;
  populate::Populate& populate_;
  ns::Holds& holds_;
  Debouncer& debouncer_;
  Copies& copies_;
  Marks& marks_;
  Recorder& recorder_;
  Settler& settler_;
  Access access_;
};

}  // namespace vantorell_desktop_fs_cfapi::watch
