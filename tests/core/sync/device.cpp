/*
 * Plays one user's device: an engine on its own state folder, with feed and worker run either step
 * by step or on threads. Local changes are made in the database and the journal together, as a
 * mounted file system would make them, and renames and deletions can be held back before they
 * reach the journal. The threads share the database with the caller, so a method that reads and
 * then writes keeps the connection for the whole of it. Views of the tree come from the database
 * and are comparable with the service's.
 */
#include "core/sync/device.h"

#include <stdexcept>
#include <utility>

#include "base/units.h"
#include "support/eventually.h"
#include "support/must.h"
#include "support/test_clock.h"

namespace vantorell_desktop_core {

using journal::OpKind;
using support::must;

// The one nap that push shortens by moving the clock.
constexpr std::chrono::seconds kShortNap{1};

Device::Device(dev_service::Service& service, base::Clock& clock, const dev_service::Grant& grant)
    : service_(service), session_(support::open_session(service, clock, grant)) {
  open();
}

void Device::open() {
  engine_ = must(frontend::OnDemand::open(session_, state(), base::mebibytes(1024),
                                          std::make_shared<ignore::Policy>()));
}

tree::DbTree Device::view() const { return must(tree::DbTree::make(*session_, on_demand().db)); }

void Device::restart() {
  // The order matters: assigning an empty jthread stops and joins the old one, so both threads are
  // done with the engine before it is destroyed, and the old engine is gone before the same state
  // is opened again.
  poller_ = {};
  worker_ = {};
  engine_ = {};
  open();
}

void Device::crash() {
  // While this connection is open, the engine's is not the last to close, and so SQLite doesn't do
  // the final checkpoint of a write-ahead log. The restarted engine then finds the files much as
  // after a crash.
  const auto never_closed = must(db::Db::open(state() / frontend::kDatabaseFile));
  restart();
}

void Device::poll() { must(feed().sync({})); }

void Device::start_feed() {
  poller_ = std::jthread([this](std::stop_token stop) { feed().run(stop); });
}

void Device::start_worker() {
  // A push leaves the worker paused, so a new thread has to resume it first.
  worker().resume();
  worker_ = std::jthread([this](std::stop_token stop) { worker().run(stop); });
}

// Runs the worker until no operation is ready, then stops it. Failed operations and those held
// back behind them aren't ready, so they don't keep it waiting.
void Device::push() {
  if (!worker_.joinable()) start_worker();
  // Null with another clock; the naps then have to pass by themselves.
  auto* clock = dynamic_cast<support::TestClock*>(&session_->clock());
  const auto drained = [&] {
    // Advances only while a nap of this length is waiting, so the clock doesn't move further than
    // the retries need.
    if (clock && clock->has_nap(kShortNap)) clock->advance(kShortNap);
    return !must(journal().next_ready());
  };
  if (!support::eventually(drained)) {
    throw std::runtime_error("stuck: " + must(journal().next_ready())->last_error.value_or(""));
  }
  worker().pause();
  join_worker();
}

void Device::write(const Path& file, std::string_view content) {
  // The content is copied before the connection is taken, so that isn't done while others wait for
  // it.
  auto staged = must(journal().stage(support::write_file(folder_ / "saved", content)));
  // Held until the row is written. Otherwise the worker could acknowledge the operation first, and
  // the row would then get a pending id that has already been replaced.
  const auto atomically = db().conn();
  auto row = find(file);
  if (!row) return create(OpKind::Create, file, std::move(staged));

  // Takes the row's content id as the base before it is overwritten below. A second edit is
  // therefore based on the pending id of the first.
  const auto seq = must(journal().record({.kind = OpKind::Replace,
                                          .entry_id = row->entry_id,
                                          .parent_id = row->parent_id,
                                          .drive = row->drive,
                                          .name = row->remote_name,
                                          .base_content_id = row->content_id},
                                         std::move(staged)));
  row->content_id = journal::pending_cid(seq);
  must(db().upsert(*row));
}

void Device::mkdir(const Path& folder) { create(OpKind::Mkdir, folder, std::nullopt); }

void Device::create(OpKind kind, const Path& path, std::optional<journal::StagedContent> content) {
  // Taken again when write calls this with the connection already held, and needed for mkdir,
  // which comes without it.
  const auto atomically = db().conn();
  const auto parent = row(path.parent_path());
  const std::string name = path.filename();
  // Has to come before the row, whose temporary ids are made from this sequence number: 3 gives
  // the entry and its content the ids for 3.
  const auto seq = must(journal().record(
      {.kind = kind, .parent_id = parent.entry_id, .drive = parent.drive, .name = name},
      std::move(content)));

  db::EntryRow row{.entry_id = journal::local_id(seq),
                   .parent_id = parent.entry_id,
                   .drive = parent.drive,
                   .remote_name = name,
                   .local_name = name};
  if (kind == OpKind::Mkdir) row.kind = db::EntryKind::folder();
  if (kind == OpKind::Create) row.content_id = journal::pending_cid(seq);
  must(db().upsert(row));
}

// Changes the row at once, so the device shows the new path, but leaves the operation in the
// returned hold. Only the parts that change are set: /docs/moved to /moved is a Move without a
// name, /a to /b a Rename without a parent, and a change of both a Move with a name.
Device::Held Device::hold_rename(const Path& from, const Path& to) {
  const auto atomically = db().conn();
  auto entry = row(from);
  Held held{{.kind = OpKind::Rename,
             .entry_id = entry.entry_id,
             .drive = entry.drive,
             .created_at = session::now(session_->clock())}};
  if (to.parent_path() != from.parent_path()) {
    held.op.kind = OpKind::Move;
    held.op.parent_id = entry.parent_id = row(to.parent_path()).entry_id;
  }
  if (to.filename() != from.filename()) {
    held.op.name = entry.remote_name = entry.local_name = to.filename();
  }
  // The feed knows of the hold before the row shows the change.
  hold_again(held);
  must(db().upsert(entry));
  return held;
}

Device::Held Device::hold_remove(const Path& entry) {
  const auto atomically = db().conn();
  const auto removed = row(entry);
  // As the provider does, the delete names the content that it was made of.
  Held held{{.kind = OpKind::Trash,
             .entry_id = removed.entry_id,
             .base_content_id = removed.content_id,
             .created_at = session::now(session_->clock())}};
  hold_again(held);
  must(db().mark_removed(held.op.entry_id));
  return held;
}

void Device::hold_again(const Held& held) {
  // Once claimed, by a release or by the feed, the change is decided and must not be registered
  // again.
  if (held.hold.claimed()) return;
  const auto change = held.op.kind == OpKind::Trash ? conflict::LocalChange::Trash
                                                    : conflict::LocalChange::RenameOrMove;
  feed().hold(held.op.entry_id, change, held.hold, held.op.created_at);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the hold has to end with the call.
void Device::release(Held held) {
  // Claiming fails if the feed has superseded the change in the meantime; the operation is then
  // dropped.
  if (held.hold.claim()) must(journal().enqueue(held.op));
}

std::optional<db::EntryRow> Device::find(const Path& entry) const {
  // The root is made up here and not looked up, so "/" gives a result without any lookup. After
  // the first name that isn't found the row stays empty and the remaining names are skipped.
  std::optional<db::EntryRow> row{{.entry_id = std::string(ids::kRoot),
                                   .drive = tree::Layout(session_->creds()).drive,
                                   .kind = db::EntryKind::folder()}};
  for (const auto& name : entry.relative_path()) {
    if (row) row = must(db().lookup(row->entry_id, row->drive, name.string()));
  }
  return row;
}

// Visits a folder before what is in it. The prefix decides the form of the paths: tree starts with
// none, rows with a slash.
void Device::walk(std::string_view node, const std::string& prefix,
                  const std::function<void(const std::string&, const tree::Child&)>& visit) const {
  for (const auto& child : must(view().children(node))) {
    visit(prefix + child.name, child);
    if (child.is_folder()) walk(child.id, prefix + child.name + "/", visit);
  }
}

dev_service::Tree Device::tree() const {
  dev_service::Tree shown;
  walk(ids::kRoot, "", [&](const std::string& path, const tree::Child& child) {
    if (child.is_folder()) {
      shown[path + "/"] = "";
    } else if (!ids::is_local(child.id) &&
               child.content_id == service_.entry(child.id).content_id) {
      shown[path] = service_.content(child.id);
    } else {
      // The service has no such content under this entry, so the content id stands in for it. A
      // pending upload shows up as "pending-1", for example, and makes the comparison with the
      // service's tree fail.
      shown[path] = child.content_id.value_or("");
    }
  });
  return shown;
}

std::map<std::string, db::EntryRow> Device::rows() const {
  // Keeps the tree from changing between the walk and the reading of each row.
  const auto atomically = db().conn();
  std::map<std::string, db::EntryRow> rows;
  walk(ids::kRoot, "/", [&](const std::string& path, const tree::Child& child) {
    if (const auto row = must(db().get(child.id))) rows[path] = *row;
  });
  return rows;
}

}  // namespace vantorell_desktop_core
