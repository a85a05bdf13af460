#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/sync/db_tree.h"
#include "core/sync/frontend.h"
#include "support/files.h"
#include "support/service.h"

namespace vantorell_desktop_core {

/// A mount without a file system: an engine, and the local changes that a file system would hand
/// it. Paths are local and start with "/". A failure throws.
class Device {
 public:
  /// A rename or deletion that shows in the database and is not in the journal yet.
  struct Held {
    journal::PendingOp op;
    atomic::Hold hold;
  };

  Device(dev_service::Service& service, base::Clock& clock, const dev_service::Grant& grant = {});

  const std::shared_ptr<session::Session>& session() const { return session_; }
  const frontend::OnDemand& on_demand() const { return engine_.on_demand; }
  db::Db& db() const { return *on_demand().db; }
  journal::Journal& journal() const { return *on_demand().journal; }
  feed::FeedPoller& feed() const { return *on_demand().feed; }
  sync::SyncWorker& worker() const { return *engine_.worker; }
  Path state() const { return folder_ / "state/1"; }
  tree::DbTree view() const;

  /// Ends both loops at once, and opens the state folder again.
  void restart();
  /// Likewise, with the database as a killed process leaves it.
  void crash();

  /// One cycle of the feed.
  void poll();
  void start_feed();

  void start_worker();
  /// Waits for the worker to return by itself.
  void join_worker() { worker_.join(); }
  void stop_worker() { worker_ = {}; }
  /// Runs the worker, or lets it go on, until no operation is ready. A test clock is moved past
  /// the naps of an upload that waits for its content id.
  void push();

  /// Creates or edits the file.
  void write(const Path& file, std::string_view content);
  void mkdir(const Path& folder);
  void rename(const Path& from, const Path& to) { release(hold_rename(from, to)); }
  void remove(const Path& entry) { release(hold_remove(entry)); }
  Held hold_rename(const Path& from, const Path& to);
  Held hold_remove(const Path& entry);
  /// Journals the operation, unless the feed has dropped it.
  void release(Held held);
  /// Has the feed weigh its changes against the operation again, as after a restart, for which the
  /// store keeps it. Nothing, if the feed has dropped it.
  void hold_again(const Held& held);

  std::optional<db::EntryRow> find(const Path& entry) const;
  db::EntryRow row(const Path& entry) const { return find(entry).value(); }

  /// What it shows, in the form of `Service::tree`. Content that is not the service's current one
  /// shows as its id.
  dev_service::Tree tree() const;
  /// The rows of all that it shows, by path.
  std::map<std::string, db::EntryRow> rows() const;

 private:
  void open();
  void create(journal::OpKind kind, const Path& path,
              std::optional<journal::StagedContent> content);
  void walk(std::string_view node, const std::string& prefix,
            const std::function<void(const std::string&, const tree::Child&)>& visit) const;

  dev_service::Service& service_;
  const std::shared_ptr<session::Session> session_;
  support::TempFolder folder_;
  frontend::Engine engine_;
  std::jthread worker_;
  std::jthread poller_;
};

}  // namespace vantorell_desktop_core
