/*
 * Drives a BlobCache over a real folder and the store's database, which keeps the order of use and
 * the sizes. Contents of ten bytes against a small cap make evictions easy to count. The tests
 * compare the files in the folder with the rows in the database, since the two must agree after
 * puts, evictions, renames and a restart.
 */
#include "core/store/cache.h"

#include "core/store/fixture.h"
#include "core/store/pin.h"

namespace vantorell_desktop_core::cache {
namespace {

using namespace std::chrono_literals;

/// Room for three contents.
class Cache : public Store {
 protected:
  void put(const std::vector<std::string>& content_ids) {
    for (const auto& id : content_ids) {
      // Gives each put its own time; with equal times the order of eviction would be undefined.
      clock.advance(1s);
      must(cache->put(id, source));
    }
  }

  // Acts as a restart: a new cache, perhaps with another cap, takes over the same folder and rows.
  void reopen(std::uint64_t cap) { cache = must(BlobCache::make(blobs, cap, db)); }

  std::set<std::string> held() { return support::names_in(blobs); }

  Path blobs = home / "blobs";
  Path source = support::write_file(home / "source", "ten bytes.");
  std::shared_ptr<BlobCache> cache = must(BlobCache::make(blobs, 30, db));
};

TEST_F(Cache, KeepsOneCopyOfEachContentAndHydratesItsEntries) {
  add({file("entry", ids::kRoot, "a-Z_1.part.~")});
  put({"a-Z_1.part.~"});

  // The id is already held, so the source, which doesn't exist, is never opened.
  const auto path = must(cache->insert("a-Z_1.part.~", home / "not even read"));

  EXPECT_EQ(support::read_file(path), "ten bytes.");
  EXPECT_EQ(cache->get("a-Z_1.part.~"), path);
  EXPECT_THAT(must(db->lru_oldest()), ElementsAre(db::CachedContent{"a-Z_1.part.~", 10}));
  EXPECT_TRUE(stored("entry").hydrated);
}

TEST_F(Cache, HoldsNothingUnfinishedOrUnderAnUnsafeId) {
  // What an interrupted copy left behind; it is gone once the cache has been made again.
  support::write_file(blobs / "a.0.part", "");
  reopen(30);

  for (const auto* id : {"", ".a", "../source", "a b", "é", "x.PaRt", "@", "@.a", "@x.part"}) {
    EXPECT_EQ(error_of(cache->put(id, source)), "decode: bad content id") << id;
    EXPECT_EQ(error_of(cache->touch(id)), "not found") << id;
  }
  // No id at all, unlike an empty one, succeeds and stores nothing.
  must(cache->put({}, source));
  EXPECT_TRUE(cache->put("a", home.path()).error().is<ClientError::Io>());

  EXPECT_THAT(held(), IsEmpty());
}

TEST_F(Cache, KeepsWhatWasSentUnderTheIdThatTheServiceHasYetToMakeFinal) {
  put({"@provisional", "a"});
  EXPECT_EQ(cache->get("@provisional"), blobs / "@provisional");

  must(cache->take_final_id("@provisional", "provisional"));
  must(cache->take_final_id("@gone", "gone"));
  EXPECT_THAT(held(), ElementsAre("a", "provisional"));
  // "provisional" was put first but now comes after "a": taking the final id also renews its time
  // of use.
  EXPECT_THAT(must(db->lru_oldest()),
              ElementsAre(db::CachedContent{"a", 10}, db::CachedContent{"provisional", 10}));
  // It counts once: there is room for one more.
  put({"b"});
  EXPECT_THAT(held(), ElementsAre("a", "b", "provisional"));
}

TEST_F(Cache, PutEvictsTheLeastRecentlyUsedAlsoAfterARestart) {
  add({file("entry", ids::kRoot, "b")});
  // The second put of "c" adds no bytes, so all three still fit into 30. After the touch of "a",
  // "b" is the oldest.
  put({"a", "b", "c", "c"});
  must(cache->touch("a"));

  put({"d"});
  EXPECT_THAT(held(), ElementsAre("a", "c", "d"));
  EXPECT_FALSE(stored("entry").hydrated);

  reopen(20);
  put({"e"});
  EXPECT_THAT(held(), ElementsAre("d", "e"));
}

TEST_F(Cache, PinnedContentStaysUntilItIsUnpinned) {
  add({folder("top"), folder("sub", "top")});
  must(pin::pin(*db, "top"));
  for (int i = 0; i < 100; ++i) {
    const auto id = std::to_string(i);
    add({file(id, "sub", id)});
    put({id});
  }
  put({"unpinned"});
  // 100 pinned files of 10 bytes far exceed the cap of 30 and still stay. "unpinned" is put
  // without an error but evicted at once.
  EXPECT_EQ(held().size(), 100);
  EXPECT_FALSE(cache->get("unpinned"));

  must(pin::unpin(*db, "top"));
  put({"a"});
  EXPECT_THAT(held(), ElementsAre("98", "99", "a"));
}

TEST_F(Cache, EvictionSparesWhatItIsToldToAndForgetsWhatIsGone) {
  put({"spared", "lost", "old"});
  std::filesystem::remove(blobs / "lost");
  reopen(10);
  // A row whose id would lead out of the folder. Eviction drops the row but must not delete the
  // file it points at.
  must(db->lru_touch("../source", 10));

  must(cache->evict_to_fit({"spared"}));

  EXPECT_THAT(held(), ElementsAre("spared"));
  EXPECT_EQ(must(db->lru_total()), 10);
  EXPECT_TRUE(exists(source));
}

}  // namespace
}  // namespace vantorell_desktop_core::cache
