/*
 * Keeps whole copies of contents in a folder and their sizes and last uses in the `cache_lru`
 * table, and deletes the oldest unpinned ones when the sum exceeds the cap. New content is copied
 * under a temporary name, renamed into place and then recorded, after which `put` evicts. The
 * running total and the place eviction has reached sit behind one lock, `usage_`. The methods that
 * record or evict take that lock themselves, so `take_final_id` gives it up before it records the
 * new id.
 */
#include "core/store/cache.h"

#include <algorithm>
#include <tuple>

#include "base/scope_exit.h"
#include "base/text.h"
#include "core/store/ids.h"
#include "core/store/partial.h"
#include "platform/file.h"

namespace vantorell_desktop_core::cache {
namespace {

/// How many pinned contents are looked at again for each `put`, on average.
constexpr std::int64_t kRechecksPerPut = 64;

// No path separator is among them, so an id cannot lead out of the folder.
bool is_id_character(char c) {
  return base::is_ascii_alphanumeric(c) || std::string_view("-._~").contains(c);
}

/// Whether `Db::pinned_files` would list the content, at the cost of one walk up the tree.
Result<bool> is_pinned(db::Db& db, std::string_view content_id) {
  // Starts at the live files with this content and climbs through live parents, each row holding
  // the next parent and the pin of the entry just visited. One pinned entry on one of the ways is
  // enough. `UNION` drops repeated rows, so shared parents are climbed once and a loop in the tree
  // would end.
  constexpr std::string_view kSql = R"(
      WITH RECURSIVE way_up(next, pin) AS (
        SELECT parent_id, pinned FROM entries
        WHERE content_id = ?1 AND status = 'live' AND kind = 'file'
        UNION SELECT parent_id, pinned FROM entries JOIN way_up ON entry_id = next
        WHERE status = 'live')
      SELECT EXISTS (SELECT 1 FROM way_up WHERE pin = 1))";
  return db.conn()->query(kSql, content_id).one<bool>();
}

// Zero for content without a record, so that it counts in full when it is first recorded.
Result<std::uint64_t> recorded_size(db::Db& db, std::string_view content_id) {
  constexpr std::string_view kSql = "SELECT size FROM cache_lru WHERE content_id = ?1";
  return TRY(db.conn()->query(kSql, content_id).first<std::uint64_t>()).value_or(0);
}

}  // namespace

Result<std::string_view> checked(std::string_view content_id) {
  const auto name = ids::final_form(content_id);
  // The leading dot rules out "." and "..". The suffix, in whatever letter case, belongs to
  // unfinished copies, which `BlobCache::make` clears away.
  if (name.empty() || name.starts_with('.') || !std::ranges::all_of(name, is_id_character) ||
      base::to_ascii_lower(name).ends_with(kPartialSuffix)) {
    return decode_error("bad content id");
  }
  return content_id;
}

Result<std::shared_ptr<BlobCache>> BlobCache::make(Path folder, std::uint64_t cap,
                                                   std::shared_ptr<db::Db> db) {
  TRY(prepare_folder_of_copies(folder));
  const auto total = TRY(db->lru_total());
  return std::shared_ptr<BlobCache>(new BlobCache(std::move(folder), cap, std::move(db), total));
}

Result<Path> BlobCache::insert(std::string_view content_id, const Path& source) {
  Path target = folder_ / TRY(checked(content_id));
  if (!platform::is_file(target)) {
    // The counter gives simultaneous copies of one content different names, so neither writes into
    // the other's file.
    const Path copy = folder_ / fmt::format("{}.{}{}", content_id, copies_++, kPartialSuffix);
    base::ScopeExit discard([&] { std::ignore = platform::remove_file(copy); });
    TRY(platform::copy_file(source, copy));
    // The final name appears once the copy is complete, so `get` does not find half a file. Until
    // then a failure makes `discard` remove the copy.
    TRY(platform::rename_path(copy, target));
    discard.dismiss();
  }
  TRY(record_use(content_id));
  return target;
}

Result<void> BlobCache::put(const std::optional<std::string>& content_id, const Path& source) {
  if (!content_id) return {};
  TRY(insert(*content_id, source));
  return keep_to_cap(*content_id);
}

// Does not count as a use; `touch` does that.
std::optional<Path> BlobCache::get(std::string_view content_id) const {
  if (!checked(content_id) || !platform::is_file(folder_ / content_id)) return std::nullopt;
  return folder_ / content_id;
}

Result<void> BlobCache::take_final_id(std::string_view provisional, std::string_view final_id) {
  const auto kept = get(provisional);
  if (!kept) return {};
  TRY(platform::rename_path(*kept, folder_ / TRY(checked(final_id))));
  const auto size = TRY(recorded_size(*db_, provisional));
  TRY(db_->lru_remove(provisional));
  {
    // `record_use` adds the size again under the final id. With a total of 100 and a size of 30
    // this goes to 70 and back to 100. If the final id was already recorded with the same size,
    // nothing is added, as two copies have become one.
    const auto usage = usage_.lock();
    usage->total -= std::min(size, usage->total);
  }
  return record_use(final_id);
}

Result<void> BlobCache::touch(std::string_view content_id) {
  // Tested first so that missing content gives `NotFound` and not the error of opening a file.
  if (!get(content_id)) return std::unexpected(ClientError::NotFound{});
  return record_use(content_id);
}

Result<void> BlobCache::evict_to_fit(const std::set<std::string>& spared) {
  const auto usage = usage_.lock();
  // The total is read afresh from the table, which corrects a running total that has drifted. The
  // walk is a local one, so the place that `keep_to_cap` remembers does not move.
  usage->total = TRY(db_->lru_total());
  Walk from_the_oldest;
  return evict(usage->total, from_the_oldest, spared);
}

Result<void> BlobCache::record_use(std::string_view content_id) {
  const auto usage = usage_.lock();
  const auto file = TRY(platform::File::open(folder_ / content_id));
  const auto size = TRY(file.size());
  // Must be read before `lru_touch` replaces it. The lock is held from here to the sum, so two
  // uses of new content do not both count it as new.
  const auto size_before = TRY(recorded_size(*db_, content_id));
  TRY(db_->lru_touch(content_id, size));
  // If the content has shrunk, the unsigned difference wraps and the addition wraps it back: 100
  // with a change from 30 to 20 gives 90.
  usage->total += size - std::min(size_before, usage->total);
  return {};
}

// So that each upload does not pass all the old pinned content again, the last walk goes on. It
// starts over if that frees too little, and now and then to find what has been unpinned since.
// Content behind the walk may have been unpinned meanwhile, so the newest one is spared until a
// walk from the oldest has had its say.
Result<void> BlobCache::keep_to_cap(std::string_view newest) {
  const auto usage = usage_.lock();
  auto& [total, walk] = *usage;
  // Each put pays off part of what the walk has skipped. After 1000 skipped contents, and no more
  // since, 15 puts go on with the walk and the 16th starts over.
  walk.skipped -= kRechecksPerPut;
  if (walk.skipped > 0) {
    TRY(evict(total, walk, {std::string(newest)}));
    if (total <= cap_) return {};
  }
  // Nothing is spared now, so the newest content can go too if removing all older unpinned content
  // is not enough, as when it alone exceeds the cap.
  walk = {};
  return evict(total, walk, {});
}

Result<void> BlobCache::evict(std::uint64_t& total, Walk& walk,
                              const std::set<std::string>& spared) {
  using Use = std::tuple<std::int64_t, std::string, std::uint64_t>;
  // Comparing the pair lets contents with the same access time follow one another by id, with none
  // passed over.
  constexpr std::string_view kNext = R"(
      SELECT last_access, content_id, size FROM cache_lru WHERE (last_access, content_id) > (?1, ?2)
      ORDER BY last_access, content_id LIMIT 1)";
  while (total > cap_) {
    const auto next =
        TRY(db_->conn()->query(kNext, walk.last_access, walk.content_id).first<Use>());
    // All that is left has to stay. The total may still exceed the cap, and that is not an error.
    if (!next) break;
    const auto& [last_access, content_id, size] = *next;
    if (spared.contains(content_id) || TRY(is_pinned(*db_, content_id))) {
      // The walk moves on for content that stays. A removed row needs no step, as the next query
      // no longer finds it.
      walk = {.last_access = last_access, .content_id = content_id, .skipped = walk.skipped + 1};
    } else {
      TRY(remove(content_id));
      total -= std::min(size, total);
    }
  }
  return {};
}

Result<void> BlobCache::remove(std::string_view content_id) {
  // A recorded id that fails the check is not used as a path; its record alone is dropped.
  if (checked(content_id)) {
    const auto removed = platform::remove_file(folder_ / content_id);
    // A file that is already gone counts as removed. Another failure returns before the record is
    // deleted, so the content stays counted and can be tried again.
    if (!failed_with(removed, base::IoError::Kind::NotFound)) TRY(removed);
  }
  return db_->lru_remove(content_id);
}

}  // namespace vantorell_desktop_core::cache
