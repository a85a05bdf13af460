/*
 * Tests the database under the store from the file upwards. Schema opens the same file a second
 * time with plain SQL, to prepare or inspect what Db::open migrates. Entries and Batch use the
 * Store fixture to check rows, places, pins, cursors and transactions, often through announced(),
 * which shows the changes sent to listeners. Changes tests that channel by itself, including a
 * slow listener and a closed sender.
 */
#include <future>
#include <limits>

#include "core/store/fixture.h"
#include "core/store/pin.h"

namespace vantorell_desktop_core::db {
namespace {

using namespace std::chrono_literals;

class Schema : public testing::Test {
 protected:
  template <class T>
  std::vector<T> select(std::string_view sql) {
    return must(plain.query(sql).all<T>());
  }

  int version() { return static_cast<int>(select<std::int64_t>("PRAGMA user_version").at(0)); }

  support::TempFolder home;
  Path path = home / "meta.sqlite";
  // Opened before any Db, so a test can put tables or a version into the file that Db::open then
  // has to deal with. It is declared after path because it uses it.
  sqlite::Connection plain = must(sqlite::Connection::open(path, 1s));
};

TEST_F(Schema, NewFileIsCurrentAndUsableByOtherPrograms) {
  // The Db is a temporary, so it is gone by the end of this statement and the checks below read
  // what it left in the file.
  must(must(Db::open(path))->upsert(file("a")));

  EXPECT_EQ(version(), 10);
  EXPECT_THAT(select<std::string>("PRAGMA journal_mode"), ElementsAre("wal"));
  // sqlite_sequence is made by SQLite itself for an AUTOINCREMENT column. The rest is listed in
  // order of creation, so a new table changes this list.
  EXPECT_THAT(select<std::string>("SELECT name FROM sqlite_schema WHERE type != 'index'"),
              ElementsAre("entries", "sqlite_sequence", "feed_cursor", "cache_lru", "pending_ops",
                          "id_alias", "held_ops", "placed", "entries_moved"));
  // Triggers and indexes on entries run on this connection as well, so the schema has to get by
  // with what SQLite itself offers.
  must(plain.execute("UPDATE entries SET local_name = 'b', pinned = 1"));
  EXPECT_THAT(select<std::string>("PRAGMA integrity_check"), ElementsAre("ok"));
}

TEST_F(Schema, FailedMigrationLeavesTheLastVersionAndIsTriedAgain) {
  // Blocks the migration that creates id_alias. The version stays at 1 and no pending_ops is left
  // over, so the next open can start again from version 1.
  must(plain.run_script("CREATE TABLE id_alias (obstacle)"));

  EXPECT_EQ(error_of(Db::open(path)), "I/O: table id_alias already exists");
  EXPECT_EQ(version(), 1);
  EXPECT_THAT(select<std::string>("SELECT name FROM sqlite_schema WHERE name = 'pending_ops'"),
              IsEmpty());

  // The values go in by position, so they must match the 14 columns that entries has at version 1.
  // Such an old row has no remote_mtime, and migration leaves that empty.
  must(plain.run_script(R"(DROP TABLE id_alias;
      INSERT INTO entries VALUES (7, 'a', '#root', '', 'a', 'a', 'file', NULL, 0, 0, '', 0, 'live', 0))"));
  const auto migrated = must(must(Db::open(path))->get_by_ino(7));
  EXPECT_EQ(migrated->entry_id, "a");
  EXPECT_FALSE(migrated->remote_mtime);
  EXPECT_EQ(version(), 10);
}

TEST_F(Schema, LaterVersionIsLeftAlone) {
  // One above the current version 10: opening neither fails nor lowers the number.
  must(plain.run_script("PRAGMA user_version = 11"));
  must(Db::open(path));
  EXPECT_EQ(version(), 11);
}

TEST_F(Schema, OtherFilesAndBadPathsAreRefused) {
  const auto noise = support::noise(8192);
  const auto other = support::write_file(home / "other", noise);

  EXPECT_EQ(error_of(Db::open(other)), "I/O: file is not a database");
  // Being refused is not enough: the foreign file must keep every byte.
  EXPECT_EQ(support::read_file(other), noise);
  EXPECT_EQ(error_of(Db::open(home / "missing/db")), "I/O: unable to open database file");
  EXPECT_FALSE(Db::open(home / "\xFF"));
  // The length 3 keeps the zero byte inside the string. As a plain literal it would end after "a"
  // and name a valid file.
  EXPECT_FALSE(Db::open(home / std::string("a\0b", 3)));
}

using Entries = Store;

TEST_F(Entries, AMovedEntryKeepsWhereItsPlaceholderWasUntilThatHasFollowed) {
  add({folder("f"), file("a"), file("b")});
  // Gives the recorded place of an entry, or nothing if it has none or isn't live.
  const auto placed = [&](std::string_view id) -> std::optional<Place> {
    for (auto& place : must(db->live_places())) {
      if (place.entry_id == id) return std::move(place.placed);
    }
    return std::nullopt;
  };
  const auto move = [&](const std::string& id, std::string_view parent, std::string name) {
    auto row = stored(id);
    row.parent_id = parent;
    row.local_name = std::move(name);
    must(db->upsert(row));
  };

  move("a", "f", "a");
  move("a", "f", "a2");
  move("b", "f", "b");
  // Two moves, but the first place is kept: the root and "a", not "f" and "a". The placeholder on
  // disk has not moved yet, so an intermediate place would point at nothing.
  EXPECT_EQ(placed("a"), (Place{std::string(ids::kRoot), "a"}))
      << "where it was before it moved at all";

  must(db->followed("a"));
  // Nobody calls followed for "b". Its record goes because the entry is back at the place it
  // names.
  move("b", ids::kRoot, "b");
  EXPECT_EQ(placed("a"), std::nullopt);
  EXPECT_EQ(placed("b"), std::nullopt) << "back where its placeholder is";
  EXPECT_EQ(placed("f"), std::nullopt);
}

TEST_F(Entries, RewrittenEntryKeepsItsNumberAndItsPin) {
  add({folder("a"), file("inside", "a")});
  must(pin::pin(*db, "a"));
  // Same ino and id, but every other field differs from the stored row, so the comparison after
  // lookup would show a column that upsert forgets or mixes up.
  const EntryRow rewritten{.ino = stored("a").ino,
                           .entry_id = "a",
                           .parent_id = "p",
                           .drive = "@me~room",
                           .remote_name = "it's remote",
                           .local_name = "local",
                           .kind = EntryKind::launcher("notes"),
                           .content_id = "c",
                           .size = 5,
                           .mtime = base::SystemTime(1500ms),
                           .remote_mtime = base::SystemTime(2500ms),
                           .created_at = "yesterday",
                           .updated_at = -9,
                           .hydrated = true};

  EXPECT_EQ(must(db->upsert(rewritten)), rewritten.ino);
  EXPECT_EQ(must(db->lookup("p", "@me~room", "local")), rewritten);
  // No entry "p" exists; its drive is known only through the child just stored there.
  EXPECT_EQ(must(db->node_drive("p")), "@me~room");
  EXPECT_TRUE(must(db->pinned_above("inside")));
  // "a" and "inside" come from add, the second "a" from the pin, the third from the rewrite.
  EXPECT_THAT(announced(), ElementsAre("a", "inside", "a", "a"));
}

TEST_F(Entries, ValuesOutOfRangeAreClampedAndWrongTypesFail) {
  auto extreme = file("a");
  extreme.size = std::numeric_limits<std::uint64_t>::max();
  extreme.mtime = base::SystemTime(-1h);
  add({extreme});
  // SQLite integers are signed with 64 bits, so a larger size is stored as the greatest of those.
  // A time before the epoch becomes the epoch.
  EXPECT_EQ(stored("a").size, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(stored("a").mtime, base::SystemTime{});

  // Written past upsert, so that reading has to cope by itself: a negative size reads as 0, a huge
  // time stays in the future and does not wrap around, and an unknown kind such as 'Folder' with a
  // capital reads as a file.
  sql("UPDATE entries SET size = -1, mtime = 9223372036854775807, hydrated = 7, kind = 'Folder'");
  EXPECT_EQ(stored("a").size, 0);
  EXPECT_GT(stored("a").mtime, clock.wall_time());
  EXPECT_TRUE(stored("a").hydrated && stored("a").kind.is_file());

  // SQLite keeps text that is no number as text even in a numeric column. One such row makes the
  // whole listing fail.
  sql("UPDATE entries SET size = 'large'");
  EXPECT_EQ(error_of(db->children(ids::kRoot, {})),
            "I/O: invalid column type Text at index: 8, name: size");
}

TEST_F(Entries, OnlyARemovedEntryGivesUpItsName) {
  auto rival = file("rival");
  // A different id with the same parent and local name as "a", which two live entries may not
  // share.
  rival.local_name = "a";
  add({file("a"), file("B")});

  EXPECT_THAT(error_of(db->upsert(rival)), testing::StartsWith("I/O: UNIQUE constraint failed"));
  EXPECT_TRUE(must(db->mark_removed("a")));
  EXPECT_FALSE(must(db->mark_removed("a")));
  add({rival});

  EXPECT_THAT(must(db->children(ids::kRoot, {})), ElementsAre(stored("B"), stored("rival")));
  EXPECT_EQ(must(db->live_ids()).size(), 2);
  EXPECT_FALSE(stored("a").live());
  // Neither the failed upsert nor the second mark_removed, which changed nothing, is announced.
  EXPECT_THAT(announced(), ElementsAre("a", "B", "a", "rival"));
}

TEST_F(Entries, PinCoversTheLiveFilesBelowIt) {
  auto launcher = file("launcher", "top", "c2");
  launcher.kind = EntryKind::launcher("");
  add({folder("top"), folder("sub", "top"), file("deep", "sub", "c1"), launcher,
       file("waiting", "top", "pending-1"), file("empty", "top"), folder("gone", "top"),
       file("orphan", "gone", "c3"), file("outside", ids::kRoot, "c4")});
  must(db->mark_removed("gone"));

  must(pin::pin(*db, "top"));

  // Only "deep" is left: the launcher is no plain file, "waiting" has a pending id, "empty" has no
  // content, "orphan" sits in a removed folder and "outside" is not below the pin.
  EXPECT_THAT(must(db->pinned_files(false)), ElementsAre(FileContent{"deep", "c1"}));
  EXPECT_EQ(must(db->pinned_files(true)).size(), 3);
  EXPECT_FALSE(must(db->pinned_above("top")));
  // True means still covered: "deep" had no pin of its own, and the one on "top" remains.
  EXPECT_TRUE(must(pin::unpin(*db, "deep")));
  EXPECT_EQ(error_of(pin::pin(*db, "gone")), "not found");
}

TEST_F(Entries, UnpinningReachesRemovedEntriesAndSurvivesACycle) {
  // Each folder is the other's parent, so a walk up or down must notice where it has been or it
  // would never end.
  add({folder("top", "sub"), folder("sub", "top"), file("deep", "sub", "c")});
  must(pin::pin(*db, "sub"));
  must(db->mark_removed("sub"));

  EXPECT_FALSE(must(pin::unpin(*db, "top")));

  // Brings "sub" back to life. Had its pin survived while it was removed, "deep" would be covered
  // again.
  add({folder("sub", "top")});
  EXPECT_FALSE(must(db->pinned_above("deep")));
}

TEST_F(Entries, EachDriveHasItsOwnCursor) {
  must(db->set_cursor({}, 1, "page"));
  // An absent drive and an empty one share a cursor, so this replaces the line above, page
  // included.
  must(db->set_cursor("", 2, {}));
  for (const auto* room : {"c", "b", "a"}) must(db->set_cursor(room, 3, "page"));
  must(db->drop_cursor("b"));

  EXPECT_EQ(must(db->cursor({})), FeedCursor{2});
  EXPECT_EQ(must(db->cursor("a")), (FeedCursor{3, "page"}));
  EXPECT_EQ(must(db->cursor("b")), std::nullopt);
  EXPECT_THAT(must(db->room_drives()), ElementsAre("a", "c"));
}

using Batch = Store;

TEST_F(Batch, IsAnnouncedAfterItsCommitWithoutTheInnerOnesThatFailed) {
  EXPECT_EQ(error_of(undone([&] { add({file("alone")}); })), "unauthorized");
  must(db->batch([&]() -> Result<void> {
    add({file("first")});
    // The inner batch undoes only its own rows. The outer one goes on, because its work does not
    // return the inner error.
    EXPECT_FALSE(undone([&] { add({file("inner")}); }));
    add({file("last")});
    EXPECT_THAT(announced(), IsEmpty());
    db->after_commit([&] {
      // Another thread gets the lock, and finds the rows.
      EXPECT_EQ(std::async([&] { return must(db->live_ids()).size(); }).get(), 2);
    });
    return {};
  }));

  EXPECT_THAT(announced(), ElementsAre("first", "last"));
}

TEST_F(Batch, ThatMeetsAFullDiskWritesNothingEvenIfTheErrorIsIgnored) {
  // SQLite does not go below the present size here, so the file simply can't grow any more. The
  // long page text then needs pages it can't get.
  sql("PRAGMA max_page_count = 1");

  EXPECT_FALSE(db->batch([&]() -> Result<void> {
    add({file("before")});
    EXPECT_EQ(error_of(db->set_cursor({}, 1, std::string(1'000'000, 'x'))),
              "I/O: database or disk is full");
    // On a full disk SQLite may roll back the whole transaction by itself, and a later write would
    // then stand alone. So the batch must fail although its work reports success, and neither
    // "before" nor "after" may remain.
    std::ignore = db->upsert(file("after"));
    return {};
  }));

  EXPECT_THAT(must(db->live_ids()), IsEmpty());
  add({file("later")});
  EXPECT_THAT(announced(), ElementsAre("later"));
}

TEST(Changes, SlowListenerIsToldWhatItLostAndThenOfTheEnd) {
  auto db = must(Db::open_in_memory());
  db->changed("unheard");
  auto slow = db->subscribe();
  // Three more than the buffer holds: the oldest three, "0" to "2", are dropped and reported as
  // Lagged{3}, and reading goes on at "3". What is buffered outlives the Db and comes before
  // Closed.
  for (std::size_t i = 0; i < kChangeCapacity + 3; ++i) db->changed(std::to_string(i));
  db.reset();

  EXPECT_EQ(must(slow.receive({})), Change(Lagged{3}));
  for (std::size_t i = 3; i < kChangeCapacity + 3; ++i) {
    ASSERT_EQ(must(slow.receive({})), Change(Changed{std::to_string(i)}));
  }
  EXPECT_EQ(must(slow.receive({})), Change(Closed{}));
}

TEST(Changes, WaitEndsWithAChangeOrAStopRequest) {
  ChangeSender sender;
  auto receiver = sender.subscribe();
  std::stop_source stop;
  const auto receive = [&] { return receiver.receive(stop.get_token()); };

  auto received = std::async(std::launch::async, receive);
  // The send may come before or after the other thread starts to wait; the change must arrive
  // either way.
  sender.send("a");
  EXPECT_EQ(must(received.get()), Change(Changed{"a"}));

  auto stopped = std::async(std::launch::async, receive);
  stop.request_stop();
  EXPECT_EQ(stopped.get().error().kind(), base::IoError::Kind::Stopped);
}

}  // namespace
}  // namespace vantorell_desktop_core::db
