/*
 * Drives the device's worker, which sends local changes, and its poll, which reads remote ones,
 * into chosen interleavings. Holding an answer with Moment::After leaves a request carried out on
 * the service while the device has not heard of it. The feed can then report a change before the
 * device knows that the change is its own. The fixture builds this from both sides: a push is held
 * while a poll runs, or a poll is held while changes are pushed.
 */
#include "core/sync/fixture.h"

// The feed meets this mount's own work at an awkward moment. Nobody else writes, unless a test
// says so.
namespace vantorell_desktop_core {
namespace {

class Race : public EngineTest {
 protected:
  Race() { share({{"a", "base"}}); }

  /// Polls when the service has carried out the next request on `route` and has not answered yet.
  void poll_before_the_answer(dev_service::Route route) {
    const auto answer = service.hold(route, Moment::After);
    device.start_worker();
    ASSERT_TRUE(answer.await());
    const auto before = device.tree();
    clock.advance(30s);
    device.poll();
    EXPECT_EQ(device.tree(), before);
  }

  /// Runs `meanwhile` after the service has put its next answer on `route` together.
  void poll_with_a_late_answer(dev_service::Route route, const std::function<void()>& meanwhile) {
    auto answer = service.hold(route, Moment::After);
    auto poll = poll_in_background();
    EXPECT_TRUE(answer.await());
    meanwhile();
    // Taken after `meanwhile`, so the tree that the late answer must leave alone is the one those
    // changes produced.
    const auto before = device.tree();
    answer.release();
    poll.get();
    EXPECT_EQ(device.tree(), before);
  }
};

TEST_F(Race, OurUploadIsNotTakenForSomebodyElses) {
  device.write("/b", "ours");
  poll_before_the_answer(route::kUpload);
  expect_settled({{"a", "base"}, {"b", "ours"}});
  EXPECT_NE(device.row("/b").created_at, "") << "the postponed record was applied in the end";
}

TEST_F(Race, OurNewFolderGetsNoTwinAndKeepsALaterName) {
  device.mkdir("/new");
  // Both changes are queued before the worker starts, so the service has a folder `new` when the
  // poll runs, while the device already calls it `named`.
  device.rename("/new", "/named");
  poll_before_the_answer(route::kMkdir);
  expect_settled({{"a", "base"}, {"named/", ""}});
}

TEST_F(Race, OurEditDoesNotUndoTheDeletionThatFollowsIt) {
  device.write("/a", "ours");
  device.remove("/a");
  poll_before_the_answer(route::kReplace);
  expect_settled({});
}

TEST_F(Race, ChangesMadeWhileAnUploadAwaitsItsContentIdSurvive) {
  service.configure({.pending_content_ids = true});
  device.write("/b", "ours");
  auto rename = device.hold_rename("/b", "/c");
  clock.advance(1s);
  device.start_worker();
  // The worker naps for a second between two looks for the final content id, so the poll falls
  // into that wait.
  ASSERT_TRUE(clock.await_nap(1s));
  device.poll();

  service.finalize_content_ids();
  device.push();
  device.poll();
  EXPECT_EQ(device.tree(), (Files{{"a", "base"}, {"c", "ours"}}));
  device.release(std::move(rename));
  expect_settled({{"a", "base"}, {"c", "ours"}});
}

TEST_F(Race, TheEchoOfOneRenameDoesNotUndoTheNextEvenAfterARestart) {
  device.rename("/a", "/b");
  device.push();
  // This rename is not pushed, so the feed still tells of `b`, which is older than what the
  // journal holds.
  device.rename("/b", "/c");
  device.restart();

  device.poll();
  expect_settled({{"c", "base"}});
}

TEST_F(Race, ARealClashThatShowsDuringAFailingAttemptIsSettledAfterIt) {
  device.write("/b", "ours");
  service.put("/b", "theirs");
  clock.advance(1min);
  const auto attempt = service.hold(route::kUpload);
  device.start_worker();
  ASSERT_TRUE(attempt.await());
  // The poll meets `theirs` while the upload of `ours` is under way. The clash is left until that
  // attempt has ended; then theirs keeps the name and ours goes into a copy.
  device.poll();
  device.stop_worker();

  device.poll();
  expect_settled({{"a", "base"}, {"b", "theirs"}, {copy_of("b"), "ours"}});
}

TEST_F(Race, ALatePageDoesNotTakeBackWhatWasAcknowledgedMeanwhile) {
  share({{"b", "base"}, {"c", "base"}});
  poll_with_a_late_answer(route::kFeed, [&] {
    device.write("/a", "ours");
    device.rename("/b", "/renamed");
    device.remove("/c");
    device.push();
  });
  expect_settled({{"a", "ours"}, {"renamed", "base"}});
}

TEST_F(Race, ALateListingDoesNotRemoveWhatWasUploadedMeanwhile) {
  // With the feed forgotten, the poll falls back to listings. The held one was made before `b`
  // existed, and its silence about `b` must not count as a deletion.
  service.forget_feed();
  poll_with_a_late_answer(route::kList, [&] {
    device.write("/a", "ours");
    device.write("/b", "new");
    device.push();
  });
  expect_settled({{"a", "ours"}, {"b", "new"}});
}

TEST_F(Race, AFolderThatWeMoveDuringAListingKeepsItsFiles) {
  share({{"outer/inner/file", "1"}});
  service.forget_feed();
  poll_with_a_late_answer(route::kList, [&] {
    // If the root is listed before this move and `outer` after it, `inner` appears in neither
    // listing although it still exists.
    device.rename("/outer/inner", "/inner");
    device.push();
  });
  expect_settled({{"a", "base"}, {"inner/", ""}, {"inner/file", "1"}, {"outer/", ""}});
}

TEST_F(Race, AnEditRightAfterOurUploadIsNotTakenForIt) {
  device.write("/a", "ours");
  device.write("/a", "ours again");
  auto answer = service.hold(route::kReplace, Moment::After);
  device.start_worker();
  ASSERT_TRUE(answer.await());
  service.put("/a", "theirs");
  answer.release();
  device.push();
  device.poll();

  // Each of our versions goes beside theirs. The service lets the copies share their name.
  const auto copy = copy_of("a");
  // The service shows the second entry of one name with `#2`, while the device needs distinct
  // names and adds ` (2)`.
  EXPECT_EQ(service.tree(), (Files{{"a", "theirs"}, {copy, "ours"}, {copy + "#2", "ours again"}}));
  EXPECT_EQ(device.tree(), (Files{{"a", "theirs"}, {copy, "ours"}, {copy + " (2)", "ours again"}}));
  EXPECT_EQ(must(device.journal().counts()), journal::Counts{});
}

TEST_F(Race, ADeletionOnItsWayIntoTheJournalIsNotUndone) {
  const auto held = device.hold_remove("/a");
  ASSERT_TRUE(held.hold.claim());
  // The poll comes before the removal is in the journal, so the journal alone cannot tell it that
  // `/a` is on its way out.
  device.poll();
  EXPECT_EQ(device.tree(), Files{});
}

}  // namespace
}  // namespace vantorell_desktop_core
