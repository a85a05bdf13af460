#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/threading.h"
#include "core/service/error.h"
#include "core/store/db.h"

namespace vantorell_desktop_core::cache {

/// The id, if it is safe as the name of a cached file; else a `Decode` error. A provisional id is
/// safe if what follows its prefix is.
Result<std::string_view> checked(std::string_view content_id);

/// Copies of file contents in one folder, each named by its content id. Safe to use from any
/// thread, but not inside a `Db::batch`.
class BlobCache {
 public:
  /// Creates the folder, or clears it of unfinished copies. `cap` is in bytes.
  static Result<std::shared_ptr<BlobCache>> make(Path folder, std::uint64_t cap,
                                                 std::shared_ptr<db::Db> db);

  /// Copies `source` unless the content is there already, and records the use.
  Result<Path> insert(std::string_view content_id, const Path& source);

  /// `insert`, then evicts what exceeds the cap. Does nothing without an id. A provisional id is
  /// taken too: until the service makes it final, no other names what was sent.
  Result<void> put(const std::optional<std::string>& content_id, const Path& source);

  std::optional<Path> get(std::string_view content_id) const;

  /// The content kept as `provisional` is kept as `final_id` from now on, if there is any.
  Result<void> take_final_id(std::string_view provisional, std::string_view final_id);

  /// Records a use. `NotFound` if the content is not there.
  Result<void> touch(std::string_view content_id);

  /// Deletes the least recently used content until the rest fits the cap. Pinned content stays, and
  /// so does what is `spared`.
  Result<void> evict_to_fit(const std::set<std::string>& spared);

 private:
  /// How far eviction has got, from the least recently used content on, past what has to stay.
  struct Walk {
    std::int64_t last_access = std::numeric_limits<std::int64_t>::min();
    std::string content_id;
    std::int64_t skipped = 0;
  };

  struct Usage {
    std::uint64_t total = 0;  ///< The sum of the recorded sizes.
    Walk walk;
  };

  BlobCache(Path folder, std::uint64_t cap, std::shared_ptr<db::Db> db, std::uint64_t total)
      : folder_(std::move(folder)), cap_(cap), db_(std::move(db)), usage_({.total = total}) {}

  Result<void> record_use(std::string_view content_id);
  Result<void> keep_to_cap(std::string_view newest);
  Result<void> evict(std::uint64_t& total, Walk& walk, const std::set<std::string>& spared);
  Result<void> remove(std::string_view content_id);

  const Path folder_;
  const std::uint64_t cap_;
  const std::shared_ptr<db::Db> db_;
  base::Guarded<Usage> usage_;
  std::atomic<std::uint64_t> copies_ = 0;
};

}  // namespace vantorell_desktop_core::cache
