#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/sync/frontend.h"
#include "fs_cfapi/entries.h"
#include "fs_cfapi/ns/holds.h"
#include "fs_cfapi/populate/populate.h"
#include "fs_cfapi/vocabulary.h"
#include "fs_cfapi/watch/classifier.h"
#include "fs_cfapi/watch/recorder.h"
#include "fs_cfapi/watch/settler.h"

namespace vantorell_desktop_fs_cfapi::ns {

/// Decides whether a program may delete or rename a placeholder, and records that it did. A failure
/// of the store refuses nothing. The platform holds the namespace lock during each call.
class Callbacks {
 public:
  Callbacks(core::frontend::OnDemand on_demand, const Entries& entries,
            populate::Populate& populate, Holds& holds, watch::Classifier& classifier,
            watch::Recorder& recorder, watch::Settler& settler, Access access)
      : on_demand_(std::move(on_demand)),
        entries_(entries),
        populate_(populate),
        holds_(holds),
        classifier_(classifier),
        recorder_(recorder),
        settler_(settler),
        access_(access) {}

  cloud::Status delete_entry(const cloud::Request& request, cloud::Ticket& ticket,
                             cloud::DeleteInfo info);
  cloud::Status rename(const cloud::Request& request, cloud::Ticket& ticket,
                       const cloud::RenameInfo& info);
  void renamed(const cloud::Request& request, const Path& source);
  /// Records the rename of a placeholder that a program made while nothing was mounted, away from
  /// `source`, where the store still has its entry. What the mount would have refused is left for
  /// population to move back. It counts as made when the placeholder was last `touched`.
  void renamed_while_unmounted(const cloud::Request& request, const Path& source,
                               base::SystemTime touched);

 private:
  using Record = std::function<core::Result<void>(core::db::EntryRow)>;

  bool mine(const cloud::Request& request);
  bool is_protected(const cloud::Request& request) const;
  bool can_hold(const Path& folder, const cloud::Request& request);

  void undeleted(const cloud::Request& request);
  void removed(const cloud::Request& request);
  /// `made` is when the program renamed it, if that was not just now.
  void record_rename(const cloud::Request& request, const Path& source,
                     std::optional<base::SystemTime> made = std::nullopt);
  core::Result<void> moved(const cloud::Request& request, const Path& source,
                           std::optional<base::SystemTime> made);
  core::Result<bool> saves_over(const core::db::EntryRow& row, const cloud::Request& request,
                                const paths::Key& place);
  core::Result<bool> withdrawn(const core::db::EntryRow& row);

  void hold_or_journal(core::journal::PendingOp op, const core::db::EntryRow& row,
                       const cloud::Request& request, const Path& source);
  core::Result<void> with_row(const cloud::Request& request, const Record& record);

  core::frontend::OnDemand on_demand_;
  const Entries& entries_;
  populate::Populate& populate_;
  Holds& holds_;
  watch::Classifier& classifier_;
  watch::Recorder& recorder_;
  watch::Settler& settler_;
  Access access_;
};

}  // namespace vantorell_desktop_fs_cfapi::ns
