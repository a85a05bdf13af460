#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "app/failure.h"
#include "base/runtime.h"
#include "core/service/key_records.h"

namespace vantorell::temp {

/// A mount that lasts no longer than this process. Its key lives only in memory, and it keeps no
/// copy of a file that is not open. A process has one at a time, and one thread drives it:
///
///   prepare, pair, start; then any of syncing, failed, retry and drain; last close.
///
/// One that is destroyed without `close` only disconnects, and is swept up by a later one.
class TempMount {
 public:
  /// Clears what earlier temporary mounts left behind, and gives the canonical path of `folder`,
  /// which must be empty.
  static Result<Path> prepare(const Path& folder, const base::Clock& clock = base::Clock::system());

  /// Mounts at `mountpoint` as `prepare` gave it. `name` is the device name that `key` was paired
  /// under. A failure revokes the key. `runtime` must outlive the mount.
  static Result<TempMount> start(const vantorell_desktop_core::api::PairResult& key,
                                 const Path& mountpoint, const std::string& name,
                                 base::Runtime& runtime);

  TempMount(TempMount&&) noexcept;
  ~TempMount();

  /// "Mounted IDENTITY at FOLDER (temporary, read-write)"
  std::string label() const;

  /// Whether local changes are still on their way to the service.
  bool syncing() const;

  /// The names of the files that exist only here: those whose sync failed, and those that the
  /// service is not going to get, such as files over the size limit. Ignored files do not count.
  std::vector<std::string> failed() const;

  /// `failed`, and the files that are in the journal. After a `drain`, the service has refused
  /// those.
  std::vector<std::string> unsynced() const;

  /// Tries the failed files again.
  void retry(std::stop_token stop = {});

  /// Waits until nothing more can be pushed. False if `stop` came instead.
  bool drain(std::stop_token stop);

  /// Ends the mount and revokes its key, telling on standard error what is left behind. `failed`
  /// is the list that the user has seen last. True if all went well; the folder is emptied only
  /// then.
  bool close(std::vector<std::string> failed) &&;

 private:
  struct Parts;

  explicit TempMount(std::unique_ptr<Parts> parts);

  std::unique_ptr<Parts> parts_;
};

/// The name that a temporary mount pairs under, unless the user gives one.
std::string default_name();

}  // namespace vantorell::temp
