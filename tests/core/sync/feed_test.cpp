/*
 * Tests how a device follows the service through its change feed, with a full listing where the
 * feed can't serve. A test changes the service, the device or both, runs cycles with `poll` or
 * `sync`, and compares the resulting trees. `share` is the usual start: its first poll lists, its
 * second reads the feed. Time moves when a test advances the clock, which decides when the loop
 * wakes and which changes share a second. Queued answers and held requests place a failure or a
 * foreign change at an exact point within a cycle.
 */
#include <optional>
#include <stop_token>
#include <thread>

#include "core/sync/fixture.h"

namespace vantorell_desktop_core {
namespace {

using dev_service::kUnlimited;

class Feed : public EngineTest {
 protected:
  // The time the stored cursor has reached, in seconds. Throws while no cursor is stored, so a
  // cycle has to come first.
  std::int64_t position() { return must(device.db().cursor({})).value().since; }
};

TEST_F(Feed, EachTargetShowsItsPartOfTheServiceAndFollowsIt) {
  service.configure({.page_size = 2});
  service.add_room("team");
  service.put("/docs/a", "1");
  service.put("~team/plans/b", "2");
  Device all(service, clock, {.target = "*"});
  Device room(service, clock, {.target = "~team"});
  Device folder(service, clock, {.target = "/docs"});
  Device room_folder(service, clock, {.target = "~team/plans"});
  const auto poll_all = [&] {
    for (auto* each : {&device, &all, &room, &folder, &room_folder}) each->poll();
  };
  poll_all();

  // The path is local to the mount, so this lands in docs/c on the service. The folder's mount
  // still shows "c" after docs becomes papers: it follows the folder and not its name.
  folder.write("/c", "3");
  folder.push();
  room.write("/d", "4");
  room.push();
  service.trash("/docs/a");
  service.rename("/docs", "papers");
  poll_all();

  EXPECT_EQ(device.tree(), (Files{{"papers/", ""}, {"papers/c", "3"}}));
  EXPECT_EQ(folder.tree(), (Files{{"c", "3"}}));
  EXPECT_EQ(room.tree(), (Files{{"d", "4"}, {"plans/", ""}, {"plans/b", "2"}}));
  EXPECT_EQ(room_folder.tree(), (Files{{"b", "2"}}));
  EXPECT_EQ(all.tree(), (Files{{"papers/", ""},
                               {"papers/c", "3"},
                               {"~team/", ""},
                               {"~team/d", "4"},
                               {"~team/plans/", ""},
                               {"~team/plans/b", "2"}}));
  // Five devices polled twice and the list of rooms was asked for once: it is needed where rooms
  // show, and is still fresh at the second poll.
  EXPECT_EQ(service.count(route::kChannels), 1U);
}

TEST_F(Feed, RoomsComeAndGoWithinAQuarterOfAnHour) {
  Device all(service, clock, {.target = "*"});
  all.poll();
  service.add_room("team");
  const auto id = service.put("~team/a", "1");
  // One second short of the 900 after which the rooms are asked for again.
  clock.advance(899s);
  all.poll();
  EXPECT_EQ(all.tree(), Files{});

  clock.advance(1s);
  auto changes = all.db().subscribe();
  // The feed fails in the same cycle that finds the room. The room and its files must be in place
  // regardless, so they can't depend on the feed request succeeding.
  service.fail("GET /api/file-changes?root=__root__", 500);
  EXPECT_EQ(error_of(all.feed().sync({})), "HTTP 500 : ");
  EXPECT_EQ(all.tree(), (Files{{"~team/", ""}, {"~team/a", "1"}}));
  for (const auto& announced : {id, ids::room_node("@ada.example~team"), id}) {
    EXPECT_EQ(changes.try_receive(), db::Change(db::Changed{announced}));
  }

  service.remove_room("team");
  clock.advance(900s);
  all.poll();
  EXPECT_EQ(all.tree(), Files{});
  // The row itself has to go. A file left without its room would be missing from the tree as well,
  // so the tree alone proves too little.
  EXPECT_FALSE(must(all.view().get(id)));
}

TEST_F(Feed, AChangeInAnUnknownRoomRefreshesTheRoomsAtOnce) {
  Device all(service, clock, {.target = "*"});
  all.poll();
  service.add_room("team");
  // The clock has not moved since the first poll, so the quarter of an hour can't be what brings
  // the room in; the unknown channel in this change must.
  service.fail(route::kFeed, 200, R"({"data":{"cursor":1,"changes":[
      {"id":"x","updatedAt":1,"channel":"@ada.example~team"}]}})");

  all.start_feed();
  EXPECT_TRUE(eventually([&] { return all.tree().contains("~team/"); }));
}

TEST_F(Feed, AnEntryThatLeavesARoomForTheHomeDriveStays) {
  service.add_room("team");
  service.put("~team/a", "1");
  Device all(service, clock, {.target = "*"});
  all.poll();

  // One id leaves a root and enters another, and this device shows both. The departure must not
  // delete the row that the arrival needs.
  service.move("~team/a", "/");
  all.poll();
  EXPECT_EQ(all.tree(), (Files{{"a", "1"}, {"~team/", ""}}));
}

TEST_F(Feed, PollsEveryMinuteAndWhenTriggeredAndIsSilentBetween) {
  device.start_feed();
  ASSERT_TRUE(clock.await_nap(60s));
  // After the first cycle the position lies five minutes before the present.
  EXPECT_EQ(position(), session::now(clock) - 300);
  service.clear_requests();

  service.put("/a", "1");
  clock.advance(59s);
  EXPECT_EQ(service.count(), 0U);
  clock.advance(1s);
  // The loop naps again once its cycle is over; without this wait the checks below could run in
  // the middle of it.
  ASSERT_TRUE(clock.await_nap(60s));
  EXPECT_EQ(device.tree(), (Files{{"a", "1"}}));
  EXPECT_EQ(service.count(), 1U);

  // Read before the trigger, as the cycle may move the position. The request goes back ten
  // seconds: from a position of 1000 it asks since=990.
  const auto since = position() - 10;
  device.feed().trigger();
  ASSERT_TRUE(eventually([&] { return service.count() == 2; }));
  EXPECT_EQ(service.requests().back().query, fmt::format("root=__root__&since={}", since));
}

// A cycle that was under way may have passed over what the service did just before the question.
TEST_F(Feed, TellsWhenACycleThatBeganLaterHasReadEverything) {
  auto& feed = device.feed();
  const auto early = feed.caught_up();
  std::stop_token late;
  {
    // Declared before the hold, so it is destroyed after it. In the opposite order the thread
    // would be joined while its request is still held, and the test would hang.
    std::optional<std::jthread> cycle;
    const auto request = service.hold(route::kAny);
    cycle.emplace([&] { EXPECT_TRUE(feed.sync({})); });
    ASSERT_TRUE(request.await());
    // Taken while a cycle is already asking, so the end of that cycle must not fire it. Neither
    // may the failed one below; the next complete cycle does.
    late = feed.caught_up();
  }
  EXPECT_TRUE(early.stop_requested());
  EXPECT_FALSE(late.stop_requested());

  service.fail(route::kFeed, 500);
  EXPECT_FALSE(feed.sync({}));
  EXPECT_FALSE(late.stop_requested());
  EXPECT_TRUE(feed.sync({}));
  EXPECT_TRUE(late.stop_requested());
}

TEST_F(Feed, KeepsThePagesItHasReadWhenALaterOneFails) {
  share({});
  service.configure({.page_size = 1});
  service.put("/a", "1");
  const auto first = session::now(clock);
  clock.advance(30s);
  service.put("/b", "2");

  service.fail("GET /api/file-changes?after=1", 500);
  EXPECT_FALSE(device.feed().sync({}));
  EXPECT_EQ(device.tree(), (Files{{"a", "1"}}));
  // The position is that of the page kept, not of the later "/b", so the next cycle still gets
  // "/b".
  EXPECT_EQ(position(), first);
  expect_settled({{"a", "1"}, {"b", "2"}});
}

TEST_F(Feed, AnExpiredPositionLeadsToARescanThatKeepsLocalWork) {
  share({{"docs/gone", "1"}, {"edited", "2"}, {"old", "3"}});
  device.write("/made", "4");
  device.rename("/old", "/new");
  service.trash("/docs/gone");
  service.put("/edited", "5");
  service.forget_feed();

  // The rescan breaks off before docs is read. A file it has not seen may count as deleted only
  // once the scan is complete, so "/docs/gone" must still be there.
  service.fail("GET /api/files?parentId=" + service.id("/docs"), 500);
  EXPECT_FALSE(device.feed().sync({}));
  EXPECT_TRUE(device.find("/docs/gone"));

  device.poll();
  expect_settled({{"docs/", ""}, {"edited", "5"}, {"made", "4"}, {"new", "3"}});
}

// A listing would say nothing of when the service made its changes.
TEST_F(Feed, GoesOnFromWhereItWasReadToAfterAnEndOrderlyOrNot) {
  share({{"a", "1"}, {"b", "2"}});
  clock.advance(1h);
  device.poll();
  service.clear_requests();
  device.restart();
  device.poll();
  // Not polled before the crash, so the new content can arrive only by going on from the stored
  // position.
  service.put("/a", "3");
  device.crash();
  device.restart();
  device.poll();

  EXPECT_EQ(service.count(route::kList), 0U);
  expect_settled({{"a", "3"}, {"b", "2"}});
}

TEST_F(Feed, OnlyATimeThatTheServiceChangesIsTaken) {
  // A program set it, and the service never hears of it.
  const base::SystemTime programs(978'307'200'123ms);
  // The flag tells whether the feed brings the device's own upload back before the crash. In
  // neither case may that replace the time set locally.
  const std::pair<std::string, bool> uploads[] = {{"/sent", false}, {"/echoed", true}};
  for (const auto& [name, echoed] : uploads) {
    device.write(name, "ours");
    auto written = device.row(name);
    written.mtime = programs;
    must(device.db().upsert(written));
    device.push();
    if (echoed) device.poll();

    // The listing that follows a crash, then the feed again from before the upload.
    device.crash();
    device.poll();
    device.poll();
    EXPECT_EQ(device.row(name).mtime, programs) << name;
  }

  clock.advance(1h);
  service.touch("/echoed");
  service.forget_feed();
  device.poll();
  EXPECT_EQ(device.row("/echoed").mtime,
            std::chrono::floor<std::chrono::seconds>(clock.wall_time()));
}

TEST_F(Feed, AFolderThatDodgesTheListingStillBringsItsFiles) {
  service.put("/a/inner/file", "1");
  // The hour puts this file well before the five minutes that the feed goes back after a listing.
  // The feed will report the moved folder but not the file, which must be fetched with it.
  clock.advance(1h);
  auto listing = service.hold("GET /api/files?parentId=" + service.id("/a"));
  auto scan = poll_in_background();
  ASSERT_TRUE(listing.await());
  // The top was listed before this and "/a" is listed after it, so the folder appears in neither
  // listing.
  service.move("/a/inner", "/");
  listing.release();
  scan.get();

  expect_settled({{"a/", ""}, {"inner/", ""}, {"inner/file", "1"}});
}

TEST_F(Feed, ARenameInTheSecondOfTheLastChangeIsNotMissed) {
  share({{"docs/", ""}});
  service.put("/a", "1");
  device.poll();
  // The clock stands still, so the creation, the rename and the move bear the same second. Asking
  // strictly after the last position would miss the later two; the overlap reads them again.
  service.rename("/a", "A");
  device.poll();
  EXPECT_TRUE(device.find("/A"));
  service.move("/A", "/docs");
  device.poll();
  EXPECT_TRUE(device.find("/docs/A"));

  auto changes = device.db().subscribe();
  device.poll();
  EXPECT_EQ(changes.try_receive(), std::nullopt) << "the overlap changes nothing";
}

TEST_F(Feed, NamesThatAreSwappedOrHandedOnGetNoNumber) {
  share({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  service.configure({.page_size = 2});
  service.rename("/a", "spare");
  service.rename("/b", "a");
  service.rename("/spare", "b");
  // Taken before the second "c" is added, while the path still names one file.
  const auto old = service.id("/c");
  service.add_file("/", "c", "4");
  service.trash(old);

  expect_settled({{"a", "2"}, {"b", "1"}, {"c", "4"}});
}

TEST_F(Feed, ALargeFolderIsNamedAsAWhole) {
  service.add_file("/", "x", "oldest");
  clock.advance(1s);
  service.add_file("/", "X", "younger");
  clock.advance(1s);
  service.seed("/", 1200);
  clock.advance(1s);
  service.add_file("/", "x (2)", "youngest");
  device.poll();

  const auto shown = device.tree();
  EXPECT_EQ(shown.size(), 1203U);
  EXPECT_EQ(shown.at("x"), "oldest");
  // "X" clashes with "x" once case is ignored and would become "X (2)". An entry really has that
  // name, though a younger one, so the number goes on to 3.
  EXPECT_EQ(shown.at("X (3)"), "younger");
  EXPECT_EQ(shown.at("x (2)"), "youngest");
}

TEST_F(Feed, AHostileServiceCannotTrapItOrPoseAsTheMount) {
  device.write("/a", "1");
  // Given for whatever folder is listed, so "loop" contains itself, one entry bears the id of the
  // top, and one the id of a local file.
  service.fail(route::kList, 200, R"({"data":[
      {"id":"loop","fileName":"loop","fileType":"FLDR"},
      {"id":"#root","fileName":"top","fileType":"FLDR"},
      {"id":"local:1","fileName":"stolen"}]})",
               kUnlimited);
  service.fail(route::kFeed, 200, R"({"data":{"cursor":1,"next":"again","changes":[
      {"id":"local:1","updatedAt":1,"gone":true}]}})",
               kUnlimited);

  // The first cycle ends with the listing, so it does not throw; the next one meets the feed whose
  // pages repeat.
  device.poll();
  EXPECT_EQ(error_of(device.feed().sync({})), "decode: change feed repeats a page");
  EXPECT_EQ(device.tree(), (Files{{"a", "pending-1"}, {"loop/", ""}}));
}

TEST_F(Feed, ARecordWithoutAnIdIsNoEntry) {
  using testing::Key;
  share({{"a", "1"}, {"docs/", ""}});
  // As a reply without an id may have left it.
  auto stray = device.row("/a");
  // Without its number and id it is stored as a row of its own beside that of "/a".
  stray.ino = 0;
  stray.entry_id.clear();
  stray.remote_name = stray.local_name = "stray";
  must(device.db().upsert(stray));
  const auto before = device.rows();

  service.fail(route::kFeed, 200, R"({"data":{"cursor":1,"changes":[
      {"id":"","updatedAt":1,"gone":true},
      {"id":"","updatedAt":9000000000,"fileName":"blank"},
      {"updatedAt":9000000000,"fileName":"absent","fileType":"FLDR"}]}})");
  device.poll();
  EXPECT_EQ(device.rows(), before);

  // A rescan gives the other rows new stamps.
  service.forget_feed();
  service.fail("GET /api/files?parentId=" + service.id("/docs"), 200,
               R"({"data":[{"fileName":"absent","fileType":"FLDR"}]})");
  device.poll();
  EXPECT_THAT(device.rows(), testing::ElementsAre(Key("/a"), Key("/docs"),
                                                  testing::Pair("/stray", before.at("/stray"))));
  // Docs was listed under its own id. A request with an empty parent would mean that the nameless
  // folder had been taken for an entry.
  EXPECT_EQ(service.count("GET /api/files?parentId="), 0U);

  // The record of an entry whose content is still being stored.
  auto waiting = device.row("/a");
  // Pending content makes the feed ask for the file's record. The answer has no id and lies in the
  // trash, which must not delete the row whose id is empty.
  waiting.content_id = "pending-7";
  must(device.db().upsert(waiting));
  service.fail(route::kMetadata, 200, R"({"data":{"parentId":"__trash__"}})");
  device.poll();
  EXPECT_EQ(device.find("/stray"), before.at("/stray"));
}

}  // namespace
}  // namespace vantorell_desktop_core
