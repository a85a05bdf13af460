/*
 * Sets a local change on a device against a remote one on the service and checks what both end up
 * with. The Conflict tests run twice, with the feed or the replay of the journal being first to
 * notice, and expect the same outcome. The Superseded tests poll while the local change still
 * waits, either in the journal or in a hold that hasn't reached it yet.
 */
#include "core/sync/fixture.h"

namespace vantorell_desktop_core {
namespace {

enum class First { Feed, Replay };

/// A local change meets a remote one. Whoever notices first, the outcome is the same.
class Conflict : public EngineTest, public testing::WithParamInterface<First> {
 protected:
  // Both sides start from this tree, so the expected outcomes name only what differs from its
  // folders.
  Conflict() { share({{"a", "base"}, {"docs/deep/", ""}}); }

  void expect_outcome(Files files) {
    // For Replay nothing is polled here, so the device doesn't know of the remote change when
    // settling begins.
    if (GetParam() == First::Feed) device.poll();
    // Merging doesn't replace entries that a test lists itself.
    files.merge(Files{{"docs/", ""}, {"docs/deep/", ""}});
    expect_settled(files);
  }
};

INSTANTIATE_TEST_SUITE_P(NoticedBy, Conflict, testing::Values(First::Feed, First::Replay),
                         [](const auto& test) {
                           return test.param == First::Feed ? "Feed" : "Replay";
                         });

TEST_P(Conflict, EditOnBothSidesKeepsBothVersions) {
  device.write("/a", "ours");
  service.put("/a", "theirs");
  expect_outcome({{"a", "theirs"}, {copy_of("a"), "ours"}});
}

TEST_P(Conflict, AnEditBringsATrashedFileBack) {
  device.write("/a", "ours");
  service.trash("/a");
  expect_outcome({{"a", "ours"}});
}

TEST_P(Conflict, AnEditOutweighsADeletion) {
  device.remove("/a");
  service.put("/a", "theirs");
  expect_outcome({{"a", "theirs"}});
}

TEST_P(Conflict, AnEditFollowsAMovedFile) {
  device.write("/a", "ours");
  // The edit was recorded for the path /a but belongs to the entry, so it lands wherever the
  // service has put that entry.
  service.move("/a", "/docs");
  expect_outcome({{"docs/a", "ours"}});
}

TEST_P(Conflict, ADeletionWinsOverAMove) {
  device.remove("/a");
  // A remote rename changes no content, so unlike the edit in the test before it doesn't save the
  // file from the deletion.
  service.rename("/a", "b");
  expect_outcome({});
}

TEST_P(Conflict, DeletionsAgree) {
  device.remove("/a");
  service.trash("/a");
  expect_outcome({});
}

TEST_P(Conflict, ARenameAndAnEditBothApply) {
  device.rename("/a", "/b");
  service.put("/a", "theirs");
  expect_outcome({{"b", "theirs"}});
}

TEST_P(Conflict, ARenameOfATrashedFileIsDropped) {
  device.rename("/a", "/b");
  service.trash("/a");
  expect_outcome({});
}

TEST_P(Conflict, NewWorkBringsATrashedFolderBack) {
  device.write("/docs/deep/b", "ours");
  // Both the new file and the file moved in need the folder. It comes back with its subfolder, and
  // under its old name.
  device.rename("/a", "/docs/a");
  service.trash("/docs");
  expect_outcome({{"docs/a", "base"}, {"docs/deep/b", "ours"}});
}

TEST_P(Conflict, OfTwoFoldersMovedIntoEachOtherTheServiceKeepsItsMove) {
  share({{"other/", ""}});
  // Together the two moves would make a cycle: /other inside /docs/deep and /docs inside /other.
  // The local one is given up, so /docs is back at the top.
  device.rename("/docs", "/other/docs");
  service.move("/other", "/docs/deep");
  expect_outcome({{"a", "base"}, {"docs/deep/other/", ""}});
}

/// The feed notices while the local change is still waiting.
class Superseded : public EngineTest {
 protected:
  Superseded() { share({{"a", "base"}, {"b", "base"}}); }
};

TEST_F(Superseded, AnEditWinsOverADeletionHeldOrJournalled) {
  device.remove("/a");
  // The row is already marked as removed, but the operation gets into the journal only on release,
  // so the feed meets one deletion in each state.
  auto held = device.hold_remove("/b");
  service.put("/a", "theirs");
  service.put("/b", "theirs");
  device.poll();

  // The feed has taken the hold's claim by now, so releasing it must not enqueue the deletion.
  device.release(std::move(held));
  expect_settled({{"a", "theirs"}, {"b", "theirs"}});
}

TEST_F(Superseded, ARemoteRenameWinsOverALocalOneHeldOrJournalled) {
  device.rename("/a", "/our a");
  auto held = device.hold_rename("/b", "/our b");
  // Makes the remote renames later than the local ones, whose time was set when they were made.
  clock.advance(1s);
  service.rename("/a", "their a");
  service.rename("/b", "their b");
  device.poll();

  device.release(std::move(held));
  expect_settled({{"their a", "base"}, {"their b", "base"}});
}

TEST_F(Superseded, AFileThatAnEditBringsBackHasTheNameThatWeGaveIt) {
  device.rename("/a", "/renamed");
  // Two local operations wait for the entry. The remote edit cancels the deletion, but the rename
  // before it must still reach the service.
  device.remove("/renamed");
  service.put("/a", "theirs");
  device.poll();
  device.push();
  device.poll();
  EXPECT_EQ(service.content("/renamed"), "theirs");
  EXPECT_EQ(device.tree(), service.tree());
}

TEST_F(Superseded, ANewFileMakesWayForTheirsOfTheSameName) {
  device.write("/new.txt", "ours");
  service.put("/new.txt", "theirs");
  device.poll();

  // The file still has its temporary id, so it has made way before anything was uploaded.
  EXPECT_EQ(device.row("/" + copy_of("new.txt")).entry_id, "local:1");
  expect_settled(
      {{"a", "base"}, {"b", "base"}, {"new.txt", "theirs"}, {copy_of("new.txt"), "ours"}});
}

TEST_F(Superseded, AFolderIsRestoredOnceTheServiceIsWellAgain) {
  share({{"docs/", ""}});
  device.write("/docs/c", "ours");
  service.trash("/docs");
  clock.advance(1min);
  // Makes one restore fail. The first poll still succeeds as a whole, and the next one has to try
  // the restore again although the feed brings no new change for the folder.
  service.fail(route::kRestore, 503);

  device.poll();
  EXPECT_FALSE(service.exists("/docs"));
  device.poll();
  EXPECT_TRUE(service.exists("/docs"));
}

TEST_F(Superseded, TheServiceVersionArrivesEvenIfFetchingItFailsAndTheMountRestarts) {
  device.write("/a", "ours");
  service.put("/a", "theirs");
  clock.advance(1min);
  device.poll();  // From now on the feed has nothing to say about the entry.

  // Stops the worker in the upload of the conflict copy, so that the metadata request that follows
  // it can be cut at exactly that point.
  auto copy = service.hold(route::kUpload);
  device.start_worker();
  ASSERT_TRUE(copy.await());
  service.cut(route::kMetadata);
  copy.release();
  device.push();
  // The copy is on the service, but the row still names the local content, because the service's
  // version couldn't be looked up.
  ASSERT_EQ(device.row("/a").content_id, "pending-1");

  // Drops what the engine holds in memory, so the need to fetch the service's version has to be
  // known from the database alone.
  device.restart();
  expect_settled({{"a", "theirs"}, {copy_of("a"), "ours"}, {"b", "base"}});
}

TEST_F(Superseded, EveryEditAfterAConflictIsKeptAndSoIsARename) {
  device.write("/a", "first");
  // This edit is based on the pending content of the first one. Once that has become a copy, the
  // second has to become a copy as well instead of replacing "theirs".
  device.write("/a", "second");
  auto rename = device.hold_rename("/a", "/c");
  service.put("/a", "theirs");
  device.push();
  device.poll();
  device.release(std::move(rename));
  device.push();

  EXPECT_EQ(service.tree(), (Files{{copy_of("a"), "first"},
                                   {copy_of("a") + "#2", "second"},
                                   {"b", "base"},
                                   {"c", "theirs"}}));
}

}  // namespace
}  // namespace vantorell_desktop_core
