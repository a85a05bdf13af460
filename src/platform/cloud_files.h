#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/path.h"
#include "base/result.h"
#include "base/threading.h"
#include "base/time.h"

// Placeholders: files and folders that stand for remote items and get their data when it is first
// needed. This header is all that a provider knows of the file system behind them.
//
// Paths are absolute, as programs see them. Names in a folder are unique regardless of letter
// case, but a path names an item only in its exact spelling.
namespace platform::cloud_files {

using base::Path;
using base::Result;

/// A provider's answer to a callback.
enum class Status : std::uint32_t {
  Success = 0,
  AccessDenied = 0xC000CF18,
  InvalidRequest = 0xC000CF0B,
  NetworkUnavailable = 0xC000CF11,
  NotSupported = 0xC000CF0A,
  RequestCanceled = 0xC000CF1B,
  Unsuccessful = 0xC000CF12,
};

/// An `Unspecified` item follows its folder. A pinned file is downloaded in the background.
enum class PinState { Unspecified, Pinned, Unpinned, Excluded, Inherit };

enum class ItemKind {
  File,
  Folder,
  Other,  ///< A link or device that was put there while no provider was connected.
};

/// What a placeholder shows of its remote item.
struct Metadata {
  ItemKind kind = ItemKind::File;
  std::uint64_t size = 0;
  base::SystemTime time;  ///< Every time stamp of the item.
  bool read_only = false;
};

/// The provider's own notes on a placeholder. They travel with it and are never interpreted.
struct Label {
  std::string identity;     ///< Which remote item it stands for.
  std::string content_tag;  ///< Which content its data is, or was edited from.

  bool operator==(const Label&) const = default;
};

struct PlaceholderInfo {
  Label label;
  PinState pin_state = PinState::Unspecified;
  /// A write or truncation clears this; a rename or a change of mode or time does not, nor does
  /// anything that happens inside a folder. A file that is not in sync has its data, unless the
  /// provider marked it so without.
  bool in_sync = false;
  std::uint64_t on_disk = 0;  ///< Bytes of data that are present.
};

/// One state of a file's data. Every write or truncation gives a new one as it starts and another
/// as it ends, even if size and time stay; renaming, converting, pinning and relabelling do not.
/// Valid within one `SyncRoot`.
struct Revision {
  std::uint64_t value = 0;

  bool operator==(const Revision&) const = default;
};

struct Item {
  ItemKind kind = ItemKind::File;
  std::uint64_t size = 0;
  base::SystemTime modified;
  /// When anybody last changed the item in any way, a rename included. Unlike `modified`, no
  /// program can set it back.
  base::SystemTime touched;
  Revision revision;
  /// A write or truncation is under way. The data may then be part old and part new, a state that
  /// no program wrote; the change's end gives a new revision and an event.
  bool changing = false;
  std::optional<PlaceholderInfo> placeholder;  ///< None for a plain file or folder.
};

struct NamedItem {
  std::string name;
  Item item;
};

/// A change to a placeholder, made as a whole or not at all.
struct Update {
  std::optional<Metadata> metadata;
  std::optional<Label> label;
  /// Refuse unless the placeholder is in sync.
  bool verify_in_sync = false;
  /// Mark it in sync, provided that a file is still at this revision.
  std::optional<Revision> mark_in_sync;
  /// Mark it out of sync, which it then stays until marked in sync, whether it has data or not.
  bool mark_out_of_sync = false;
  /// Drop its data; implies `verify_in_sync`. A pinned file agrees only together with new
  /// `metadata`, and is then downloaded again.
  bool dehydrate = false;
};

/// The placeholder that a callback is about.
struct Request {
  Label label;
  Path path;
  std::uint64_t file_id = 0;  ///< The same for a fetch and its cancellation.
  std::uint64_t file_size = 0;
};

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

/// Takes the data of one fetch. Valid until the callback returns.
class FetchTicket {
 public:
  virtual ~FetchTicket() = default;

  /// The data comes from front to back, without a gap.
  virtual Result<void> transfer(std::uint64_t offset, std::string_view data) = 0;
  virtual void report_progress(std::uint64_t total, std::uint64_t completed) = 0;

  /// True from just before `cancel_fetch_data` is called, which can overtake a fetch's start.
  virtual bool cancelled() const = 0;
};

/// The provider's consent to a delete or rename. Valid until the callback returns.
class Ticket {
 public:
  virtual ~Ticket() = default;

  /// Lets the operation go ahead. For a delete, success means that the item is gone.
  virtual Result<void> pass() = 0;
};

struct DeleteInfo {
  bool is_undelete = false;  ///< A delete that was passed has been called off.
};

struct RenameInfo {
  Path target;
  bool source_in_scope = true;  ///< The source lies in the sync root.
  bool target_in_scope = true;
};

struct CloseInfo {
  bool deleted = false;
};

/// What the platform asks of a provider. Callbacks concern placeholders only, arrive on several
/// threads at once, and may use the `SyncRoot`.
class Callbacks {
 public:
  virtual ~Callbacks() = default;

  /// Transfers the `required` bytes. It may block for long; nothing but its readers waits for it.
  /// A program's one read may try twice before it fails.
  virtual Status fetch_data(const Request& request, FetchTicket& ticket, ByteRange required) = 0;
  virtual void cancel_fetch_data(const Request& request) = 0;

  /// The last program that had the file open has closed it.
  virtual void closed(const Request& request, CloseInfo info) = 0;

  // These three are called with the namespace lock held, and it stays held from the first question
  // about an operation to its end. A rename onto a placeholder asks `rename` for the source, then
  // `delete_entry` for the target, and a refusal of either changes nothing.
  virtual Status delete_entry(const Request& request, Ticket& ticket, DeleteInfo info) = 0;
  virtual Status rename(const Request& request, Ticket& ticket, const RenameInfo& info) = 0;
  virtual void renamed(const Request& request, const Path& source) = 0;

  /// The paths whose pin state has changed, or the error that ended these reports.
  virtual void state_changed(Result<std::vector<Path>> paths) = 0;

  // What a provider that fills its folders unasked and dehydrates by itself has no use for.
  virtual Status validate_data(const Request&) { return Status::NotSupported; }
  virtual Status fetch_placeholders(const Request&) { return Status::NotSupported; }
  virtual Status dehydrate(const Request&) { return Status::NotSupported; }
  virtual void cancel_fetch_placeholders(const Request&) {}
  virtual void opened(const Request&) {}
  virtual void dehydrated(const Request&) {}
};

/// Something that a program did in the folder, to a placeholder or a plain item.
struct Event {
  /// `Access` is the last close of a file, and changes nothing.
  enum class Kind { Access, Create, Modify, Rename, Remove };

  Kind kind = Kind::Modify;
  std::vector<Path> paths;  ///< For a rename, the old path and then the new one.
  bool rescan = false;      ///< Earlier events were lost.
};

/// Hears of a change before the program that made it does, so it must be quick and must not use
/// the `SyncRoot`. Called on several threads at once; for a rename or remove, with the namespace
/// lock held.
using EventHandler = std::function<void(const Result<Event>&)>;

/// Keeps something going. Once it is destroyed, no call of its callbacks runs or will run.
class Subscription {
 public:
  virtual ~Subscription() = default;
};

/// The data of a file, held open.
class Content {
 public:
  virtual ~Content() = default;

  /// Where this process can read the data, whatever becomes of the file's name.
  virtual Path path() const = 0;
};

/// A provider's own way into a registered folder; it must never use ordinary file calls there.
/// Nothing done through it downloads data, raises an event, asks a callback's consent, follows a
/// link or waits for a program. It works connected or not, and from any thread.
///
/// An operation that is refused only for now, because the file is open or has been written to,
/// fails with `Busy`; `Callbacks::closed` or an event follows.
class SyncRoot {
 public:
  /// Opens the registered folder `path`, clearing what a crashed provider left in the way.
  static Result<std::shared_ptr<SyncRoot>> open(const Path& path, base::Clock& clock);

  virtual ~SyncRoot() = default;

  virtual const Path& path() const = 0;

  /// Shows the placeholders to programs until the subscription ends, which cancels all fetches and
  /// succeeds even while programs have files open. `callbacks` and this root must outlive it.
  /// End it outside the callbacks, and without the namespace lock.
  virtual Result<std::unique_ptr<Subscription>> connect(Callbacks& callbacks) = 0;

  /// Reports what programs do anywhere in the folder. This root must outlive the subscription.
  virtual Result<std::unique_ptr<Subscription>> watch(EventHandler handler) = 0;

  /// While this is held, no program deletes or renames anything in the folder, so a path that
  /// names an item goes on naming it. The operations below neither need nor take it.
  [[nodiscard]] virtual std::unique_lock<base::FairMutex> lock_namespace() = 0;

  virtual Result<Item> info(const Path& path) = 0;
  virtual Result<std::vector<NamedItem>> list(const Path& folder) = 0;

  /// Fails for a file whose data is not present.
  virtual Result<std::unique_ptr<Content>> open_content(const Path& path) = 0;

  /// Gives a file its data, if it has none, and waits until the data is there. The data comes from
  /// `Callbacks::fetch_data`, so this fails while the folder is not connected.
  virtual Result<void> hydrate(const Path& path) = 0;

  /// Told once whether the data has come.
  using Hydrated = std::move_only_function<void(Result<void>)>;
  /// Like `hydrate`, but returns at once: false if the file has its data, true if the download has
  /// started or been joined. Only then is `done` called: once, on another thread and without any
  /// lock, when the data is there or will not come, which is at the latest when `connect` ends.
  virtual Result<bool> start_hydrating(const Path& path, Hydrated done) = 0;

  /// Creates an in-sync placeholder without data; `AlreadyExists` if the name is taken in any
  /// letter case.
  virtual Result<void> create(const Path& path, const Metadata& metadata, const Label& label) = 0;

  /// Makes a plain item a placeholder that is not in sync. Works on an open file too.
  virtual Result<void> convert(const Path& path, const Label& label) = 0;

  /// Makes a placeholder that has its data a plain item again.
  virtual Result<void> revert(const Path& path) = 0;

  /// A new label alone is always accepted. Marking in sync is `Busy` while the file is open for
  /// writing; new metadata and dehydration are while it is open at all.
  virtual Result<void> update(const Path& path, const Update& update) = 0;

  /// Sets the state of a placeholder or of the root folder, and of everything below it.
  virtual Result<void> set_pin_state(const Path& path, PinState state) = 0;

  /// Never replaces anything: `AlreadyExists` if another item has the name in any letter case.
  virtual Result<void> rename(const Path& from, const Path& to) = 0;

  /// Removes a placeholder, provided that it is in sync, not open for writing, and, if a folder,
  /// empty.
  virtual Result<void> remove(const Path& path) = 0;
};

}  // namespace platform::cloud_files
