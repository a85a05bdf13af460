/*
 * Drives a mounted folder with ordinary file operations and checks what becomes of renames, moves
 * and deletes. A step on a file is held for a while, then written to the journal, and from there
 * synced to the service; the tests look in at each of these stages. Time is the fixture's test
 * clock, so a test decides how far a step has come. Entry ids tell a real move from a delete with
 * a new upload, since both leave the same tree. Journaled steps can be read as long as syncing is
 * stopped, because syncing empties the journal.
 */
#include "fs_cfapi/mount_fixture.h"
#include "fs_cfapi/watch/watch.h"
#include "support/child.h"

namespace vantorell_desktop_fs_cfapi {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A new fixture is built for each test, so clock, service and folder are not shared. What a test
// puts on the service before start() is there at mounting; what it puts there later shows once the
// feed is read.
class Namespace : public MountTest {
 protected:
  /// The journal, as "trash a.txt" and the like.
  std::vector<std::string> queued() {
    // The seq column gives the order in which steps were journaled. The hint carries no folders:
    // deleting docs/a.txt reads "trash a.txt".
    constexpr auto kOps = "SELECT op || ' ' || local_path_hint FROM pending_ops ORDER BY seq";
    return must(folder->store().db->conn()->query(kOps).all<std::string>());
  }

  // Unlike fs::rename, mv copies and deletes where a rename fails with a cross-device error.
  // ASSERT_EQ returns from this helper only, so the calling test goes on after a failure here.
  void move_with_mv(const Path& from, const Path& to) {
    ASSERT_EQ(support::run({{"mv", from, to}}).code, 0);
  }

  /// Renames a.txt here, and a second later on the service, whose rename is then read.
  void rename_on_both_sides() {
    // Reading the feed does not advance the clock, so this rename is one second old, and still
    // held, when the service's later one arrives.
    fs::rename(at("a.txt"), at("ours.txt"));
    clock.advance(1s);
    service.rename("/a.txt", "theirs.txt");
    follow_feed();
  }
};

TEST_F(Namespace, AFileIsHeldForFiveSecondsAndAFolderNotAtAll) {
  service.put("/docs/a.txt", "first");
  start();
  folder->stop_syncing();
  fs::remove(at("docs/a.txt"));
  fs::rename(at("docs"), at("papers"));

  // One millisecond short of five seconds, the folder's rename is journaled and the file's delete
  // is the one step pending. The nap awaited below is what is left, 5000 - 4999 = 1 ms.
  clock.advance(4999ms);
  ASSERT_TRUE(eventually([&] { return folder->mounted().pending() == 1; }));
  ASSERT_TRUE(clock.await_nap(1ms));
  EXPECT_THAT(queued(), ElementsAre("rename papers"));

  clock.advance(1ms);
  ASSERT_TRUE(eventually([&] { return folder->mounted().pending() == 0; }));
  EXPECT_THAT(queued(), ElementsAre("rename papers", "trash a.txt"));
}

TEST_F(Namespace, QuickStepsReachTheJournalInAnOrderThatWorks) {
  for (const auto* name : {"/twice", "/doomed", "/docs/rescued", "/docs/lost"}) {
    service.put(name, "first");
  }
  start();
  folder->stop_syncing();
  fs::rename(at("twice"), at("once"));
  fs::rename(at("once"), at("again"));
  fs::rename(at("doomed"), at("renamed"));
  fs::remove(at("renamed"));
  fs::rename(at("docs/rescued"), at("rescued"));
  fs::remove_all(at("docs"));
  journal_all();

  // The move of "rescued" has to come before "trash docs", or the file would go to the trash with
  // its folder. Both renames of "twice" are journaled, but "doomed" gets a single trash: its
  // rename was still held when the delete came.
  EXPECT_THAT(queued(), ElementsAre("rename once", "move rescued", "trash lost", "trash docs",
                                    "rename again", "trash renamed"));
  folder->start_syncing();
  sync();
  EXPECT_TRUE(both_have({{"again", "first"}, {"rescued", "first"}}));
}

TEST_F(Namespace, MovesKeepTheirEntriesAndDownloadNothing) {
  const auto file = service.put("/a.txt", "alpha");
  const auto inner = service.put("/docs/b.txt", "beta");
  const auto winner = service.put("/winner", "winner");
  service.put("/loser", "loser");
  const auto launcher = service.add_launcher("/", "Notes");
  start();

  fs::create_directories(at("new/deep"));
  fs::rename(at("a.txt"), at("new/deep/A.txt"));
  fs::rename(at("docs"), at("new/docs"));
  // Renaming over an existing file trashes the entry that had the name, while the moved one keeps
  // its id: /loser ends up with the id of "winner".
  fs::rename(at("winner"), at("loser"));
  // The suffix exists in the folder only; on the service the same entry goes from "Notes" to
  // "Plans".
  fs::rename(at("Notes.vantorell-doc"), at("Plans.vantorell-doc"));
  sync();

  EXPECT_EQ(service.id("/new/deep/A.txt"), file);
  EXPECT_EQ(service.id("/new/docs/b.txt"), inner);
  EXPECT_EQ(service.id("/loser"), winner);
  EXPECT_EQ(service.id("/Plans"), launcher);
  EXPECT_EQ(service.trashed(), (Tree{{"loser", "loser"}}));
  EXPECT_EQ(service.count(route::kDownload), 0);
}

TEST_F(Namespace, AnEditFollowsTheRenameOfItsFileAndOfItsFolder) {
  const auto id = service.put("/docs/a.txt", "first");
  service.put("/docs/b.txt", "first");
  start();
  write_file(at("docs/a.txt"), "second");
  write_file(at("docs/b.txt"), "second");
  fs::rename(at("docs/a.txt"), at("docs/c.txt"));
  fs::rename(at("docs"), at("papers"));
  // A file takes the name the folder has just given up, so "docs" must now mean a new entry and
  // "papers" the old one.
  write_file(at("docs"), "a file now");
  sync();

  EXPECT_TRUE(both_have({{"docs", "a file now"},
                         {"papers/", ""},
                         {"papers/b.txt", "second"},
                         {"papers/c.txt", "second"}}));
  EXPECT_EQ(service.id("/papers/c.txt"), id);
  EXPECT_THAT(folder->mounted().failed(), IsEmpty());
}

TEST_F(Namespace, WhatIsHeldForANewEntrySurvivesItsAcknowledgement) {
  start();
  folder->stop_syncing();
  write_file(at("renamed"), "first");
  write_file(at("deleted"), "first");
  // Both creations are now journaled but unknown to the service, so the rename and the delete
  // below concern entries it has not acknowledged.
  journal_all();
  fs::rename(at("renamed"), at("new name"));
  fs::remove(at("deleted"));

  folder->start_syncing();
  // Plain eventually() leaves the clock alone, unlike pass_time_until(). The creations get
  // through, while the rename and the delete stay held.
  ASSERT_TRUE(eventually([&] { return queued().empty(); }));
  follow_feed();
  // The service has the files as "renamed" and "deleted" at this point; the held steps must keep
  // the feed from bringing those names back.
  EXPECT_THAT(support::names_in(folder->path()), ElementsAre("new name"));
  sync();
  EXPECT_TRUE(both_have({{"new name", "first"}}));
}

TEST_F(Namespace, ADeleteCountsAfterTheServiceHasOverruledARename) {
  service.put("/a.txt", "first");
  start();
  rename_on_both_sides();
  ASSERT_TRUE(shows({{"theirs.txt", "first"}}));

  // The file is deleted under the name the service gave it. As the newest step this counts,
  // although our rename before it lost.
  fs::remove(at("theirs.txt"));
  sync();
  EXPECT_TRUE(both_have({}));
}

// Whether or not the feed has stamped the row, a rename counts as made when the program made it.
TEST_F(Namespace, AHeldRenameGivesWayToALaterOneOfTheServicesAlsoWhereOnlyAListingShowedTheFile) {
  service.put("/a.txt", "first");
  // Long enough for the feed to have let go of the file's arrival.
  clock.advance(1h);
  start();
  rename_on_both_sides();
  EXPECT_TRUE(shows({{"theirs.txt", "first"}}));
}

TEST_F(Namespace, ARenameTakesANameFromAnEntryThatStillWaitsForIt) {
  service.put("/a.txt", "ours");
  start();
  write_file(at("b.txt"), "in the way");
  service.put("/b.txt", "theirs");
  follow_feed();

  // This replaces the local "in the way" file, whose name the service's b.txt was waiting for. The
  // renamed file gets the name, and the waiting entry appears as "b (2).txt".
  fs::rename(at("a.txt"), at("b.txt"));
  sync();
  EXPECT_TRUE(shows({{"b.txt", "ours"}, {"b (2).txt", "theirs"}}));
}

// As when the process dies: what was held is in memory no more, and in the store still.
TEST_F(Namespace, WhatIsHeldWhenTheConnectionEndsIsHeldAgainByTheNext) {
  const auto renamed = service.put("/renamed", "first");
  const auto saved = service.put("/saved", "old");
  for (const auto* name : {"/deleted", "/overruled"}) service.put(name, "first");
  start();
  fs::rename(at("renamed"), at("new name"));
  fs::remove(at("deleted"));
  fs::remove(at("saved"));
  // A delete followed by a save under the same name amounts to an edit: the entry keeps its id and
  // does not show up in the trash.
  write_file(at("saved"), "new");
  // The service's edit outweighs our delete, for good.
  fs::remove(at("overruled"));
  clock.advance(1s);
  service.put("/overruled", "theirs");
  follow_feed();

  folder->disconnect();
  // Nothing had reached the journal, so whatever the next connection carries out comes from the
  // held steps in the store.
  EXPECT_THAT(queued(), IsEmpty());
  restart();
  sync();

  EXPECT_TRUE(both_have({{"new name", "first"}, {"overruled", "theirs"}, {"saved", "new"}}));
  EXPECT_EQ(service.id("/new name"), renamed);
  EXPECT_EQ(service.id("/saved"), saved);
  EXPECT_THAT(conflict_copies(), IsEmpty());
  EXPECT_EQ(service.trashed(), (Tree{{"deleted", "first"}}));
}

// Until the feed has been read, nothing tells what the service did in the meantime.
TEST_F(Namespace, WhatIsHeldAgainWaitsUntilTheFeedHasBeenRead) {
  for (const auto* name : {"/deleted", "/renamed", "/later"}) service.put(name, "first");
  start();
  fs::remove(at("deleted"));
  fs::rename(at("renamed"), at("ours"));
  folder->disconnect();
  clock.advance(1s);
  service.put("/deleted", "theirs");
  service.rename("/renamed", "theirs");
  // A listing has no stamps to show that somebody else moved a file that we have renamed too.
  service.forget_feed();

  // Not restart(), which would read the feed right away.
  folder->connect();
  fs::remove(at("later"));
  // However long the two that were held again wait, the feed has to be read first.
  pass_time_until([&] {
    // "later" was deleted on the live connection and needs just its five seconds, at least twenty
    // advances of 250 ms. The two older steps must still be pending after that.
    return queued() == std::vector<std::string>{"trash later"} && folder->mounted().pending() == 2U;
  });

  folder->start_syncing();
  sync();
  EXPECT_TRUE(both_have({{"deleted", "theirs"}, {"theirs", "first"}}));
  EXPECT_THAT(conflict_copies(), IsEmpty());
}

TEST_F(Namespace, ADeleteCanBeCalledOffWhileItIsHeld) {
  // The handler is called directly, with no program's delete behind it, so the ticket has nothing
  // to do but report success.
  struct IdleTicket final : cloud::Ticket {
    Result<void> pass() override { return {}; }
  };
  service.put("/a.txt", "first");
  start();
  folder->stop_syncing();
  auto& watch = dynamic_cast<watch::Watch&>(folder->mounted());
  const cloud::Request request{.label = folder->state("a.txt")->label, .path = at("a.txt")};
  const auto announce = [&](cloud::DeleteInfo info) {
    // Taken anew for each call and released on return, so it is not held while journal_all()
    // waits.
    const auto lock = watch.root().lock_namespace();
    IdleTicket ticket;
    EXPECT_EQ(watch.ns().delete_entry(request, ticket, info), cloud::Status::Success);
  };

  announce({});
  // No time has passed since the delete, which is therefore still held and can be dropped without
  // a trace in the journal.
  announce({.is_undelete = true});
  journal_all();
  EXPECT_THAT(queued(), IsEmpty());

  announce({});
  journal_all();
  // Now the delete is journaled. The undelete still reports Success, but the trash stays queued
  // and a log line says so.
  announce({.is_undelete = true});
  EXPECT_THAT(queued(), ElementsAre("trash a.txt"));
  EXPECT_TRUE(logged("undeleted after its delete was journaled; it stays trashed"));
}

TEST_F(Namespace, MovingOutTrashesAndMovingInCreates) {
  service.put("/docs/a.txt", "alpha");
  start();
  const support::TempFolder outside;
  move_with_mv(at("docs"), outside / "docs");
  move_with_mv(write_file(outside / "b.txt", "beta"), at("b.txt"));
  sync();

  EXPECT_TRUE(both_have({{"b.txt", "beta"}}));
  EXPECT_EQ(read_file(outside / "docs/a.txt"), "alpha");
}

TEST_F(Namespace, RoomsStayAndAMoveAcrossDrivesIsACopy) {
  service.put("/a.txt", "alpha");
  service.add_room("team");
  start({.grant = {.target = "*"}});
  EXPECT_EQ(error_from([&] { fs::remove(at("~team")); }), std::errc::permission_denied);
  EXPECT_EQ(error_from([&] { fs::rename(at("~team"), at("x")); }), std::errc::permission_denied);

  fs::create_directory(at("~team/new"));
  for (const auto* target : {"~team/a.txt", "~team/new/a.txt"}) {
    EXPECT_EQ(error_from([&] { fs::rename(at("a.txt"), at(target)); }),
              std::errc::cross_device_link);
  }
  // The cross-device error seen above is what makes mv fall back to copying, so the file arrives
  // in the room as a new entry and leaves its old drive.
  move_with_mv(at("a.txt"), at("~team/new"));
  sync();
  EXPECT_THAT(service.tree(), IsEmpty());
  EXPECT_EQ(service.tree("~team"), (Tree{{"new/", ""}, {"new/a.txt", "alpha"}}));
}

TEST_F(Namespace, AFileMovedIntoAFolderThatIsNotSyncedTakesItsDataAlong) {
  service.put("/a.txt", "alpha");
  start({.evict_on_close = true});
  // The byte FF occurs in no valid UTF-8 text, so this folder stays local.
  fs::create_directory(at("\xFF"));
  move_with_mv(at("a.txt"), at("\xFF"));
  sync();
  restart();

  EXPECT_THAT(service.tree(), IsEmpty());
  // The service has no a.txt left to fetch from, so the data must be on disk even though files are
  // evicted on close.
  EXPECT_EQ(read_file(at("\xFF/a.txt")), "alpha");
  EXPECT_THAT(folder->mounted().local_only(), ElementsAre("a.txt"));
}

TEST_F(Namespace, ARenameToANameThatIsNotUtf8IsNotRecorded) {
  service.put("/a.txt", "alpha");
  start();
  fs::rename(at("a.txt"), at("\xFF"));
  sync();
  EXPECT_TRUE(logged("a.txt: not a UTF-8 name"));
  // The rename worked on disk but was not passed on; the next mount shows the file under the
  // service's name again.
  restart();
  EXPECT_TRUE(both_have({{"a.txt", "alpha"}}));
}

// As after a reboot: programs have changed the folder while nothing was mounted.
TEST_F(Namespace, WhatProgramsMovedWhileDisconnectedIsMovedOnTheService) {
  const auto moved_in = service.put("/a.txt", "alpha");
  const auto moved_out = service.put("/docs/b.txt", "beta");
  const auto saved = service.put("/c.txt", "old");
  const auto renamed = service.put("/d.txt", "delta");
  start();
  folder->disconnect();

  // No mount sees these steps. The next one has to tell from what it finds on disk which entry
  // each file belongs to.
  fs::create_directory(at("new"));
  fs::rename(at("a.txt"), at("new/a.txt"));
  fs::rename(at("docs/b.txt"), at("b.txt"));
  // A save that keeps a backup leaves a new file in the entry's place.
  fs::rename(at("c.txt"), at("c.txt.bak"));
  write_file(at("c.txt"), "new");
  // Of two files that carry one record, one is a copy.
  fs::rename(at("d.txt"), at("e.txt"));
  // With -a, cp copies attributes along with the data.
  ASSERT_EQ(support::run({{"cp", "-a", at("e.txt"), at("f.txt")}}).code, 0);
  restart();
  sync();

  EXPECT_TRUE(both_have({{"b.txt", "beta"},
                         {"c.txt", "new"},
                         {"c.txt.bak", "old"},
                         {"docs/", ""},
                         {"e.txt", "delta"},
                         {"f.txt", "delta"},
                         {"new/", ""},
                         {"new/a.txt", "alpha"}}));
  EXPECT_EQ(service.id("/new/a.txt"), moved_in);
  EXPECT_EQ(service.id("/b.txt"), moved_out);
  // The file at the entry's old name keeps the entry, although the renamed backup holds the old
  // data.
  EXPECT_EQ(service.id("/c.txt"), saved);
  // Either file may keep the id, since nothing tells the original from its copy.
  EXPECT_THAT((std::set{service.id("/e.txt"), service.id("/f.txt")}), testing::Contains(renamed));
  // The new data of c.txt goes to its existing entry and does not add to this count.
  EXPECT_EQ(service.count(route::kUpload), 2) << "the backup and the copy";
  EXPECT_EQ(service.count(route::kTrash), 0);
}

TEST_F(Namespace, WhatTheMountWouldHaveRefusedMovesBackAfterADisconnect) {
  service.put("/a.txt", "alpha");
  start({.grant = {.access = "R"}});
  folder->disconnect();
  // This succeeds because no mount is there to refuse it. After the restart the file is back under
  // its old name, with nothing queued for the service.
  fs::rename(at("a.txt"), at("b.txt"));
  restart();
  sync();

  EXPECT_TRUE(both_have({{"a.txt", "alpha"}}));
  EXPECT_THAT(queued(), IsEmpty());
}

}  // namespace
}  // namespace vantorell_desktop_fs_cfapi
