// The cost of the store's operations must not grow with the size of the mount.

#include <functional>
#include <memory>
#include <string>

#include "core/store/cache.h"
#include "core/store/journal.h"
#include "core/store/names.h"
#include "core/store/pin.h"
#include "harness.h"
#include "support/files.h"
#include "support/must.h"

namespace {

using namespace vantorell_desktop_core;
using bench::Seconds;
using journal::OpKind;
using support::must;

enum class Storage { Disk, Memory };

// The parts of the store that a mount uses, without mounting anything. `cache` stays null except
// where `measure_full_cache` sets it.
struct Mount {
  explicit Mount(Storage storage)
      : db(must(storage == Storage::Disk ? db::Db::open(home / "meta.sqlite")
                                         : db::Db::open_in_memory())) {}

  /// Runs an INSERT that selects from `numbers`, which holds each `n` from 1 to `count`.
  void fill(int count, std::string_view insert) const {
    // The LIMIT is what ends the recursion. The insert is pasted behind the table expression, so
    // it must be a statement that can follow a WITH clause.
    must(db->conn()->run_script(fmt::format(
        "WITH RECURSIVE numbers(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM numbers LIMIT {}) {}",
        count, insert)));
  }

  /// Pinned files, a hundred to a folder.
  void add_entries(int count) const {
    // The division is between integers, so n = 250 lands in folder f2. Folder f1, where
    // `journal_one` adds its files, starts with the hundred entries 100 to 199.
    fill(count, R"(INSERT INTO entries SELECT n, 'e' || n, 'f' || (n / 100), '', n, n, 'file',
                     'c' || n, 1, 0, '', 0, 'live', 1, 1 FROM numbers)");
  }

  // Counted per mount, so two mounts that go through the same rounds make the same ids.
  std::string fresh_id() { return fmt::format("new{}", ids_made++); }

  // The members are initialized in this order: the database may open a file in `home`, and the
  // journal needs both of them.
  support::TempFolder home;
  Path source = support::write_file(home / "source", "x");
  std::shared_ptr<db::Db> db;
  std::shared_ptr<journal::Journal> journal = must(journal::Journal::make(db, home / "staged"));
  std::shared_ptr<cache::BlobCache> cache;
  int ids_made = 0;
};

/// Takes turns between the two, so that a busy moment of the machine hits both.
void compare(std::string_view what, Mount& large, Mount& small,
             const std::function<void(Mount&)>& operation) {
  // Odd, so that index 500 is the exact median, with 500 times on either side.
  constexpr int kRounds = 1001;
  std::vector<Seconds> ours;
  std::vector<Seconds> baseline;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(bench::timed([&] { operation(large); }));
    baseline.push_back(bench::timed([&] { operation(small); }));
  }
  std::ranges::sort(ours);
  std::ranges::sort(baseline);
  bench::report(what, ours[kRounds / 2], baseline[kRounds / 2], 1.5);
}

/// What the store does for one new file, from recording it to its acknowledgement.
void journal_one(Mount& mount, const std::optional<Path>& content) {
  const auto seq = must(mount.journal->enqueue({.parent_id = "f1"}, content));
  const auto id = mount.fresh_id();
  // The entry first carries ids derived from the sequence number, as a file does before the
  // service has named it. The acknowledgement below then passes the final id.
  must(mount.db->upsert({.entry_id = journal::local_id(seq),
                         .parent_id = "f1",
                         .local_name = id,
                         .content_id = journal::pending_cid(seq)}));
  // Acknowledges what `next_ready` hands out, so the cost of the search is part of the
  // measurement.
  must(mount.journal->ack(must(mount.journal->next_ready()).value().seq, id, id));
}

void measure_journal(Storage storage) {
  Mount empty(storage);
  Mount large(storage);
  large.add_entries(100'000);
  // The negative numbers keep these aliases apart from the ids of operations, such as 'local:1'
  // below.
  large.fill(100'000, "INSERT INTO id_alias SELECT 'local:-' || n, 'e' || n FROM numbers");
  // They wait for a folder that has failed, so the search for the next operation has to pass them.
  must(large.journal->fail(must(large.journal->enqueue({.kind = OpKind::Mkdir})), "refused"));
  large.fill(10'000, R"(
      INSERT INTO pending_ops (op, entry_id, local_path_hint, parent_id, drive, name,
        base_content_id, created_at)
      SELECT 'replace', 'e' || n, '', 'local:1', '', n, 'c' || n, 0 FROM numbers)");

  // On disk only the journal is measured; the other two comparisons need the database in memory.
  if (storage == Storage::Disk) {
    compare("store: enqueue, next_ready, ack; large mount vs empty", large, empty,
            [](Mount& mount) { journal_one(mount, mount.source); });
    return;
  }
  compare("store: the same without the disk", large, empty,
          [](Mount& mount) { journal_one(mount, std::nullopt); });
  compare("store: alias and unpin; large mount vs empty", large, empty, [](Mount& mount) {
    // Exists in both mounts because the comparison before this one ran 1,001 rounds in each and
    // made new0 to new1000. Without it there would be nothing to look up.
    must(mount.db->local_alias("new7"));
    must(pin::unpin(*mount.db, "new7"));
  });
}

void measure_full_cache() {
  Mount small(Storage::Memory);
  Mount large(Storage::Memory);
  for (const auto& [mount, count] : {std::pair(&small, 100), std::pair(&large, 100'000)}) {
    mount->fill(count, "INSERT INTO cache_lru SELECT 'c' || n, 1, n FROM numbers");
    // Gets the same number as the rows just inserted, 100 or 100,000, so the cache is full before
    // the first put.
    mount->cache = must(cache::BlobCache::make(mount->home / "blobs", count, mount->db));
  }
  // These entries have the contents c1 to c10000, which are also in the cache, so a tenth of the
  // large cache belongs to pinned files.
  large.add_entries(10'000);
  compare("store: put into a full cache; 100,000 vs 100 contents", large, small,
          [](Mount& mount) { must(mount.cache->put(mount.fresh_id(), mount.source)); });
}

/// Names and writes `count` entries of one folder, one at a time.
Seconds fill_folder(int count, std::string_view pattern) {
  const Mount mount(Storage::Memory);
  return bench::timed([&] {
    for (int i = 0; i < count; ++i) {
      // A pattern without braces ignores the number, so "Report.txt" gives each entry the same
      // wish and forces the naming to tell them apart.
      const names::NamingItem item{std::to_string(i), fmt::format(fmt::runtime(pattern), i)};
      const auto named = must(names::assign_sticky(*mount.db, "f", {}, {&item, 1})).front();
      // Written before the next round, so that each name is chosen against all the earlier ones.
      must(mount.db->upsert(
          {.entry_id = item.entry_id, .parent_id = "f", .local_name = named.name}));
    }
  });
}

void measure_naming(std::string_view what, std::string_view pattern) {
  // The large folder is filled once and the small one five times for a median. Each filling starts
  // from an empty database.
  bench::report(fmt::format("store: naming {} one by one; 100,000 vs 10,000", what),
                fill_folder(100'000, pattern),
                bench::median_of(5, [&] { return fill_folder(10'000, pattern); }), 12);
}

}  // namespace

void bench::run() {
  measure_journal(Storage::Disk);
  measure_journal(Storage::Memory);
  measure_full_cache();
  measure_naming("Latin names", "Report {}.txt");
  measure_naming("Greek names", "Έκθεση {}.txt");
  measure_naming("equal names", "Report.txt");
}
