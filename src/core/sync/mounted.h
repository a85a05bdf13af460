#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

namespace vantorell_desktop_core::frontend {

/// What the owner of a mount asks of its file system about local changes that have not reached the
/// journal. Safe to use from any thread.
class Mounted {
 public:
  virtual ~Mounted() = default;

  /// The names of the files whose last hand-over to the journal failed.
  virtual std::vector<std::string> failed() const = 0;

  /// How many changes wait for their quiet period, are being examined, or are held back.
  virtual std::size_t pending() const = 0;

  /// How many changed files are not in the journal yet, nor held back: those that wait for their
  /// turn or are having it, those whose last hand-over failed, and those whose data is still on its
  /// way.
  virtual std::size_t unrecorded() const = 0;

  /// Examines every failed file again. `stop` cuts it short.
  virtual void retry(std::stop_token stop) = 0;

  /// Hands every pending change to the journal now, and waits until none is being examined. A
  /// delete or rename held again from an earlier connection, which the service's changes have yet
  /// to be weighed against, stays held, and the next connection holds it again; so does one that a
  /// save waits on. `stop` cuts it short.
  virtual void finish(std::stop_token stop) = 0;

  /// The names of the files in the folder whose content neither the journal nor the service has,
  /// for whatever reason, apart from those that match an ignore pattern. It reads the whole folder:
  /// ask once the connection has ended, and before the root is unregistered.
  virtual std::vector<std::string> local_only() const = 0;
};

}  // namespace vantorell_desktop_core::frontend
