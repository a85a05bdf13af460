/*
 * Carries out the provider's operations on a placeholder tree. `SyncRoot::open` checks that the
 * folder is registered and builds a `Root`, which works without a mount until `connect` adds one.
 * Operations on an item turn its absolute path into one below the root, then read or change the
 * volume under the volume lock. `connection_`, set only while a `Mounted` lives, is how the
 * mounted side learns of changes. Flushing and copying data run outside that lock.
 */
#include <algorithm>
#include <charconv>
#include <climits>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include "platform/cloud_files.h"
#include "platform/linux/placeholders/claim.h"
#include "platform/linux/placeholders/connection.h"
#include "platform/linux/placeholders/mounts.h"
#include "platform/linux/placeholders/pin_states.h"
#include "platform/linux/placeholders/updates.h"
#include "platform/sync_roots.h"

namespace platform::placeholders {
namespace {

using namespace cloud_files;
using base::IoError;

constexpr std::string_view kNoData = "its data is not present";

std::unexpected<IoError> invalid(std::string_view why) {
  return base::io_error(IoError::Kind::InvalidInput, "{}", why);
}

/// Asking the usual way would change it for a moment, for all threads.
mode_t current_umask() {
  constexpr std::string_view kField = "Umask:\t";
  // Stays in force when the field is missing or cannot be parsed, so new items are then closed to
  // group and others. The field is octal: "0022" gives 022, which makes a new file 0644.
  mode_t mask = S_IRWXG | S_IRWXO;
  const auto status = read_file("/proc/self/status").value_or("");
  if (const auto at = status.find(kField); at != std::string::npos) {
    std::from_chars(status.data() + at + kField.size(), status.data() + status.size(), mask, 8);
  }
  return mask;
}

Item item_of(const Volume& volume, const Entry& entry) {
  const auto other = entry.is_folder() ? ItemKind::Folder : ItemKind::Other;
  Item item{.kind = entry.is_file() ? ItemKind::File : other,
            .size = entry.is_file() ? entry.size : 0,
            .modified = time_of(entry.modified),
            .touched = time_of(entry.touched),
            .revision = volume.revision_of(entry),
            .changing = entry.is_file() && volume.is_changing(entry)};
  if (entry.placeholder) {
    item.placeholder = {.label = entry.placeholder->label,
                        .pin_state = entry.placeholder->pin_state,
                        .in_sync = entry.placeholder->in_sync,
                        .on_disk = entry.has_data ? item.size : 0};
  }
  return item;
}

// The answers hold for one moment, so the caller must keep the volume lock until it has acted on
// them. A path without a node counts as closed.
Circumstances circumstances(Volume& volume, std::string_view path, const Entry& entry) {
  const Node* node = volume.nodes().find(path);
  return {.revision = volume.revision_of(entry),
          .open = node != nullptr && node->is_open(),
          .open_for_writing = node != nullptr && node->is_open_for_writing(),
          .pinned = volume.is_pinned(path, entry)};
}

Result<Entry> read_placeholder(const Volume& volume, std::string_view path) {
  auto entry = TRY(volume.read(path));
  if (path.empty() || !entry.placeholder) return invalid("not a placeholder");
  return entry;
}

class OpenContent final : public Content {
 public:
  explicit OpenContent(File data) : data_(std::move(data)) {}

  Path path() const override { return proc_path(data_); }

 private:
  File data_;
};

/// The provider's operations. Each changes the volume and tells the connection, if there is one,
/// in a single turn at the volume lock.
class Root final : public SyncRoot {
 public:
  Root(Path path, Path mount_point, Folder folder, base::Clock& clock)
      : state_(std::move(path), std::move(folder), clock), mount_point_(std::move(mount_point)) {}

  const Path& path() const override { return state_.path; }

  // A `Mounted` sets `connection_` as it is built, before the mount exists. If mounting fails, the
  // early return destroys it, which clears the pointer and gives up the claim.
  Result<std::unique_ptr<Subscription>> connect(Callbacks& callbacks) override {
    auto claim = TRY(Claim::make(mount_point_));
    auto mounted = std::make_unique<Mounted>(*this, std::move(claim), callbacks);
    TRY(mounted->connection.mount(mount_point_));
    return mounted;
  }

  Result<std::unique_ptr<Subscription>> watch(EventHandler handler) override {
    return state_.watchers.add(std::move(handler));
  }

  std::unique_lock<base::FairMutex> lock_namespace() override {
    return std::unique_lock(state_.namespace_mutex);
  }

  Result<Item> info(const Path& absolute) override {
    const auto path = TRY(below_root(absolute));
    const auto volume = state_.volume.lock();
    auto entry = TRY(volume->read(path));
    if (path.empty()) entry.placeholder.reset();  // The root's record is only for its pin state.
    return item_of(*volume, entry);
  }

  Result<std::vector<NamedItem>> list(const Path& folder) override {
    std::vector<NamedItem> items;
    // The lock is taken afresh for each item, so the list is no snapshot: items may change between
    // two turns.
    TRY(state_.for_each_in(TRY(below_root(folder)), [&](std::string name, const Entry& entry) {
      items.push_back({std::move(name), item_of(*state_.volume.lock(), entry)});
    }));
    return items;
  }

  Result<std::unique_ptr<Content>> open_content(const Path& absolute) override {
    auto data = TRY(open_data(TRY(below_root(absolute))));
    // Opening it once more, by its path, takes the permission to read.
    if (::access(proc_path(data).c_str(), R_OK) == -1) data = TRY(readable_copy(data));
    return std::make_unique<OpenContent>(std::move(data));
  }

  Result<void> hydrate(const Path& absolute) override {
    Awaited download;
    // False means that the data is already there and the waiter will not be told, so there is
    // nothing to wait for.
    if (TRY(start_download(TRY(below_root(absolute)), download.waiter()))) TRY(download.get());
    return {};
  }

  Result<bool> start_hydrating(const Path& absolute, Hydrated done) override {
    auto told = [done = std::move(done)](SysResult<void> outcome) mutable {
      done(outcome ? Result<void>() : std::unexpected(IoError(outcome.error())));
    };
    return start_download(TRY(below_root(absolute)), {.done = std::move(told)});
  }

  Result<void> create(const Path& absolute, const Metadata& metadata, const Label& label) override {
    const auto path = TRY(below_root(absolute));
    const auto entry = new_placeholder(metadata, label, umask_);
    const auto volume = state_.volume.lock();
    TRY(volume->create_placeholder(TRY(volume->root().slot(path)), entry));
    if (connection_) connection_->created(*volume, path, entry);
    return {};
  }

  Result<void> convert(const Path& absolute, const Label& label) override {
    const auto path = TRY(below_root(absolute));
    const auto volume = state_.volume.lock();
    auto entry = TRY(volume->read(path));
    if (path.empty() || entry.placeholder || !(entry.is_file() || entry.is_folder())) {
      return invalid("not a plain file or folder");
    }
    entry.placeholder = Placeholder{.label = label};
    TRY(volume->store(path, entry));
    return {};
  }

  Result<void> revert(const Path& absolute) override {
    const auto path = TRY(below_root(absolute));
    const auto volume = state_.volume.lock();
    auto entry = TRY(read_placeholder(*volume, path));
    // Without its data, a plain file would have no content and no placeholder to fetch it by.
    if (!entry.has_data) return invalid(kNoData);
    entry.placeholder.reset();
    TRY(volume->store(path, entry));
    return {};
  }

  Result<void> update(const Path& absolute, const Update& update) override {
    const auto path = TRY(below_root(absolute));
    // Flushed before the lock is taken, so that others need not wait for the disk. A write that
    // slips in between is caught below, where `updated` compares the revision and looks for open
    // writers.
    if (update.mark_in_sync) TRY(flush_data(path));

    const auto volume = state_.volume.lock();
    const auto before = TRY(read_placeholder(*volume, path));
    auto after = TRY(updated(before, update, circumstances(*volume, path, before)));
    // With data present, `store` writes just the record, so permissions and time must first be put
    // on the file itself. Without data, `store` makes a new link from the entry.
    if (update.metadata && after.has_data) {
      TRY(volume->set_attributes(path, {after.permissions, after.modified}));
      after.modified = TRY(volume->read(path)).modified;  // The file system may have rounded it.
    }
    TRY(volume->store(path, after));

    const bool loses_data = before.has_data && !after.has_data;
    // New metadata, or a new label together with dehydration, counts as a change even if size and
    // time stay the same. Dehydration alone only reports the lost data. A label alone or a sync
    // mark tells the connection nothing.
    if (update.metadata || (update.label && update.dehydrate)) {
      volume->count_change(after.number);
      if (connection_) connection_->renewed(*volume, path, after);
    } else if (loses_data && connection_) {
      connection_->dehydrated(*volume, path);
    }
    return {};
  }

  Result<void> set_pin_state(const Path& absolute, PinState state) override {
    const auto path = TRY(below_root(absolute));
    if (!path.empty()) TRY(read_placeholder(*state_.volume.lock(), path));
    // The callback takes the volume lock for each batch, so the lock must not be held around this
    // call.
    const auto outcome = pin_tree(state_, path, state, [&](std::vector<SubPath> changed) {
      const auto volume = state_.volume.lock();
      if (connection_) connection_->pins_changed(std::move(changed));
    });
    // Told even when `pin_tree` has failed, since part of the tree may have changed by then. The
    // failure is returned afterwards.
    const auto volume = state_.volume.lock();
    if (connection_) connection_->pinned(path);
    TRY(outcome);
    return {};
  }

  Result<void> rename(const Path& absolute_from, const Path& absolute_to) override {
    const auto from = TRY(below_root(absolute_from));
    const auto to = TRY(below_root(absolute_to));
    const auto volume = state_.volume.lock();
    // Read first, so that renaming a missing item onto itself still fails. For an existing item
    // that is a success with nothing to report.
    const auto entry = TRY(volume->read(from));
    if (from == to) return {};
    TRY(volume->move(from, to));
    if (connection_) connection_->moved(*volume, from, to, entry);
    return {};
  }

  Result<void> remove(const Path& absolute) override {
    const auto path = TRY(below_root(absolute));
    const auto volume = state_.volume.lock();
    const auto entry = TRY(read_placeholder(*volume, path));
    TRY(check_removable(entry, circumstances(*volume, path, entry)));
    // Looked up now, because `Volume::remove` detaches the node from its path and a later search
    // would not find it. Null if the path has no node.
    Node* const node = volume->nodes().find(path);
    TRY(volume->remove(path));
    if (connection_) connection_->removed(*volume, path, node);
    return {};
  }

 private:
  // Ties `connection_` to the life of the subscription. Members are destroyed in reverse order, so
  // the claim on the folder outlasts the connection.
  struct Mounted final : Subscription {
    Mounted(Root& owner, Claim folder_claim, Callbacks& callbacks)
        : root(owner), claim(std::move(folder_claim)), connection(root.state_, callbacks) {
      const auto volume = root.state_.volume.lock();
      root.connection_ = &connection;
    }

    ~Mounted() override {
      // Stopped before the lock is taken, since handlers that are still running may need that lock
      // to finish. The pointer is cleared before the connection itself is destroyed.
      connection.stop();
      const auto volume = root.state_.volume.lock();
      root.connection_ = nullptr;
    }

    Root& root;
    Claim claim;
    Connection connection;
  };

  // Works on the text alone and follows no links. With the root "/sync", the path "/sync/a//./b"
  // becomes "a/b", "/sync" becomes the empty path, and "/sync2/x" is refused because '2' follows
  // the prefix instead of '/'. A ".." is refused wherever it stands, even in "/sync/a/../b".
  Result<SubPath> below_root(const Path& absolute) const {
    std::string_view rest = absolute.native();
    const std::string& root = state_.path.native();
    if (rest == root) return SubPath();
    if (!rest.starts_with(root) || rest[root.size()] != '/' || rest.contains('\0')) {
      return invalid("not in the sync root");
    }
    rest.remove_prefix(root.size());
    SubPath path;
    while (!rest.empty()) {
      const auto name = pop_name(rest);
      if (name == "..") return invalid("not in the sync root");
      if (!name.empty() && name != ".") path = join(path, name);
    }
    return path;
  }

  /// False if the file has its data, and the waiter is not told.
  Result<bool> start_download(const SubPath& path, Waiter waiter) {
    const auto volume = state_.volume.lock();
    const auto entry = TRY(volume->read(path));
    if (!entry.is_file()) return invalid("not a file");
    if (entry.has_data) return false;
    // Asked last, so that a file that has its data needs no mount.
    if (!connection_) return failure(ENOTCONN);
    TRY(connection_->hydrate(*volume, path, std::move(waiter)));
    return true;
  }

  Result<File> open_data(std::string_view path) {
    const auto volume = state_.volume.lock();
    const auto slot = TRY(volume->root().slot(path));
    const auto entry = TRY(slot.read());
    if (!entry.is_file()) return invalid("not a file");
    if (!entry.has_data) return invalid(kNoData);
    return TRY(slot.open(O_RDONLY));
  }

  /// Without this, a power cut could leave old data under a mark of being in sync.
  Result<void> flush_data(std::string_view path) {
    const auto data = open_data(path);
    // A folder or a file without data has nothing to flush, so a failed open counts as success.
    // `update` makes its own checks under the lock.
    return data ? data->flush() : Result<void>();
  }

  Result<File> readable_copy(const File& data) {
    // The lock is let go at the end of this statement, so a long copy holds nobody up.
    auto copy = TRY(state_.volume.lock()->root().create_unnamed_file());
    // Without an offset, each call goes on from the descriptor's own position, which is the start
    // for a file just opened. One call may copy less than asked; zero marks the end.
    while (TRY(returned(::sendfile(copy.handle(), data.handle(), nullptr, INT_MAX))) > 0) {
    }
    return copy;
  }

  RootState state_;
  const Path mount_point_;
  const mode_t umask_ = current_umask();
  Connection* connection_ = nullptr;  ///< Under the volume lock.
};

Result<void> check_registered(const Path& folder) {
  const auto roots = TRY(sync_roots::current_roots());
  // First as they are written, since resolving another root touches its mount, which may be ours.
  if (std::ranges::any_of(roots, [&](auto& root) { return root.path == folder; }) ||
      std::ranges::any_of(roots,
                          [&](auto& root) { return resolve(root.path).value_or("") == folder; })) {
    return {};
  }
  return base::io_error(IoError::Kind::NotFound, "not a registered sync root");
}

}  // namespace
}  // namespace platform::placeholders

namespace platform::cloud_files {

Result<std::shared_ptr<SyncRoot>> SyncRoot::open(const Path& path, base::Clock& clock) {
  using namespace placeholders;
  auto mount_point = TRY(resolve(path));
  TRY(check_registered(mount_point));
  // Held until this function returns, so the leftover is removed under a claim. `connect` makes
  // its own.
  const auto claim = TRY(Claim::make(mount_point));
  claim.folder().remove_leftover();
  // An absolute path keeps the caller's spelling, since `below_root` compares later paths with it
  // as text.
  auto shown = path.is_absolute() ? path : mount_point;
  // "/sync/" has no file name and becomes "/sync". With the slash kept, `below_root` would look
  // for another '/' after it and refuse "/sync/a".
  if (!shown.has_filename()) shown = shown.parent_path();
  return std::make_shared<Root>(std::move(shown), std::move(mount_point), claim.folder(), clock);
}

}  // namespace platform::cloud_files
