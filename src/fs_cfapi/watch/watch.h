#pragma once

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "core/sync/frontend.h"
#include "core/sync/mounted.h"
#include "fs_cfapi/alarm.h"
#include "fs_cfapi/entries.h"
#include "fs_cfapi/ns/holds.h"
#include "fs_cfapi/populate/populate.h"
#include "fs_cfapi/populate/retries.h"
#include "fs_cfapi/vocabulary.h"
#include "fs_cfapi/watch/classifier.h"
#include "fs_cfapi/watch/copies.h"
#include "fs_cfapi/watch/debouncer.h"
#include "fs_cfapi/watch/marks.h"
#include "fs_cfapi/watch/ns_callbacks.h"
#include "fs_cfapi/watch/recorder.h"
#include "fs_cfapi/watch/retry_rounds.h"
#include "fs_cfapi/watch/settler.h"

// What programs change in the mount folder, on its way to the journal.
namespace vantorell_desktop_fs_cfapi::watch {

/// Owns the parts that turn local changes into operations, and gives them their turns. It works
/// whether or not the folder is connected. A path whose classification fails has its turn again,
/// later each time, until it succeeds. Safe to use from any thread.
///
/// The namespace lock comes first. Every other lock of the provider is taken for one short step.
class Watch final : public core::frontend::Mounted {
 public:
  Watch(std::shared_ptr<cloud::SyncRoot> root, core::frontend::OnDemand on_demand,
        core::tree::DbTree tree, base::Runtime& runtime, Access access);
  ~Watch() override { alarm_.close(); }

  // What the connection builds on.
  cloud::SyncRoot& root() const { return *root_; }
  const Entries& entries() const { return entries_; }
  populate::Populate& populate() { return populate_; }
  ns::Callbacks& ns() { return ns_; }

  /// Hears of changes while the result lives, which must not be longer than this object does.
  Result<std::unique_ptr<cloud::Subscription>> watcher();

  /// The last program has closed a placeholder.
  void closed(const cloud::Request& request);

  /// Takes over what the first scan has found, and what the last connection held, before the feed
  /// can have changed any row.
  void scanned();
  /// Takes over the items that population has left alone: plain ones, and those not in sync.
  void walked();

  std::vector<std::string> failed() const override;
  std::size_t unrecorded() const override;
  std::size_t pending() const override {
    return holds_.count() + debouncer_.count() + copies_.count();
  }
  void retry(std::stop_token stop) override;
  void finish(std::stop_token stop) override;
  std::vector<std::string> local_only() const override;

 private:
  void on_event(const Result<cloud::Event>& event);
  void touch(const Path& path);
  void follow_rename(const Path& from, const Path& to);
  void take_renames_while_unmounted();

  void run_next();
  void run_now(const std::vector<Path>& paths, std::stop_token stop);
  void debounce(const Path& path);
  void requeue_failed(base::Instant now);
  std::optional<base::Instant> written_until(const paths::Key& place) const;
  void settle_all(const std::vector<std::string>& identities);

  void find_local_only(const Path& folder, std::vector<std::string>& names) const;
  bool is_safe_elsewhere(const Path& path, const cloud::Item& item) const;
  bool has_news(const Path& path) const;

  const std::shared_ptr<cloud::SyncRoot> root_;
  const core::frontend::OnDemand on_demand_;
  const Entries entries_;
  Alarm alarm_;
  Debouncer debouncer_;
  Marks marks_;
  RetryRounds retry_rounds_;
  populate::Retries retries_;
  populate::Populate populate_;
  ns::Holds holds_;
  Settler settler_;
  Recorder recorder_;
  Copies copies_;
  Classifier classifier_;
  ns::Callbacks ns_;
};

}  // namespace vantorell_desktop_fs_cfapi::watch
