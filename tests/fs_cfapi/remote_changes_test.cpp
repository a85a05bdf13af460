/*
 * Changes made on the service are carried into a mounted folder, and the tests compare the two
 * sides afterwards. Typically a test seeds the service, starts the mount, changes the service and
 * then follows the feed before it looks. Some stop background syncing first, so that several
 * changes are met together. Download counts tell a mere move from a second fetch, and an outage
 * shows what is really held here. Local edits, open handles and taken names are added where they
 * must delay a change or survive it.
 */
#include "fs_cfapi/mount_fixture.h"

namespace vantorell_desktop_fs_cfapi {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

using RemoteChanges = MountTest;

TEST_F(RemoteChanges, TheTreeShowsWithoutAnyDownload) {
  service.put("/docs/deep/a.txt", "alpha");
  // No local name can hold a '/', so this entry shows with a full-width slash in its place.
  service.add_file("/", "a/b", "slash");
  const auto launcher = service.add_launcher("/", "Notes", "notes");
  service.add_room("team");
  service.put("~team/plan.txt", "plan");
  service.add_room("empty");
  start({.grant = {.target = "*"}});

  // Rooms appear with a leading "~", the empty one too, and the launcher gets an extension of its
  // own.
  EXPECT_EQ(support::names_in(folder->path()),
            (std::set<std::string>{"docs", "a／b", "Notes.vantorell-doc", "~team", "~empty"}));
  // The size is known before the data: "alpha" counts 5 bytes while nothing has been downloaded.
  EXPECT_EQ(fs::file_size(at("docs/deep/a.txt")), 5);
  EXPECT_EQ(service.count(route::kDownload), 0);

  EXPECT_EQ(read_file(at("~team/plan.txt")), "plan");
  EXPECT_THAT(read_file(at("Notes.vantorell-doc")), HasSubstr(launcher));
  EXPECT_EQ(error_from([&] { open("Notes.vantorell-doc", O_WRONLY); }),
            std::errc::permission_denied);
}

TEST_F(RemoteChanges, EditsMovesAndRemovalsReachTheFolder) {
  for (const auto* name : {"/edited", "/case.txt", "/old/moved", "/doomed/deep/x"}) {
    service.put(name, "first");
  }
  start();
  ASSERT_TRUE(shows(service.tree()));

  service.put("/edited", "second, and longer");
  // Old and new name differ only in case, so a comparison that ignores case would see nothing to
  // do.
  service.rename("/case.txt", "Case.TXT");
  service.mkdir("/new");
  // The file leaves "/old" before that folder is trashed, and must not be removed along with it.
  service.move("/old/moved", "/new");
  service.trash("/old");
  service.trash("/doomed");
  follow_feed();

  EXPECT_TRUE(folder->has_data("new/moved"));
  EXPECT_TRUE(shows({{"edited", "second, and longer"},
                     {"Case.TXT", "first"},
                     {"new/", ""},
                     {"new/moved", "first"}}));
}

TEST_F(RemoteChanges, AnEditThatKeepsSizeAndTimeReplacesTheData) {
  service.put("/a.txt", "first");
  start();
  ASSERT_EQ(read_file(at("a.txt")), "first");
  const auto time = fs::last_write_time(at("a.txt"));

  // Both contents are five bytes long and the clock has not moved, so size and time cannot reveal
  // this edit.
  service.put("/a.txt", "other");
  follow_feed();

  EXPECT_TRUE(shows({{"a.txt", "other"}}));
  EXPECT_EQ(fs::last_write_time(at("a.txt")), time);
}

TEST_F(RemoteChanges, ANewTimeAloneReachesTheFileAndKeepsItsData) {
  for (const auto* name : {"/read.txt", "/open.txt", "/unread.txt"}) service.put(name, "first");
  start();
  ASSERT_EQ(read_file(at("read.txt")), "first");
  ASSERT_EQ(read_file(at("open.txt")), "first");
  const auto before = fs::last_write_time(at("read.txt"));
  const auto time = [&](const char* name) { return fs::last_write_time(at(name)); };
  {
    // The open handle holds back the new time of this one file, while the other two receive
    // theirs.
    const auto reader = open("open.txt", O_RDONLY);
    clock.advance(1h);
    for (const auto* name : {"/read.txt", "/open.txt", "/unread.txt"}) service.touch(name);
    follow_feed();
    EXPECT_TRUE(eventually([&] { return time("read.txt") - before >= 1h; }));
    EXPECT_EQ(time("unread.txt"), time("read.txt"));
    EXPECT_LT(time("open.txt"), time("read.txt"));
  }
  // The reader was closed at the end of the block, which lets the waiting time through.
  EXPECT_TRUE(eventually([&] { return time("open.txt") == time("read.txt"); }));

  EXPECT_TRUE(folder->has_data("read.txt"));
  EXPECT_TRUE(folder->has_data("open.txt"));
  EXPECT_FALSE(folder->has_data("unread.txt"));
  // These are the two reads before the change. The count is taken here because the comparison
  // below needs the content of "unread.txt", which is a further download.
  EXPECT_EQ(service.count(route::kDownload), 2);
  EXPECT_TRUE(shows({{"read.txt", "first"}, {"open.txt", "first"}, {"unread.txt", "first"}}));
}

TEST_F(RemoteChanges, ATimeSetHereStaysUntilTheServiceHasANewOne) {
  service.put("/a.txt", "first");
  start();
  ASSERT_EQ(read_file(at("a.txt")), "first");
  const auto ours = fs::file_time_type::clock::now() - 24h;
  fs::last_write_time(at("a.txt"), ours);

  // Renamed elsewhere, the file is refreshed, and the service's time is still the one it had.
  service.rename("/a.txt", "b.txt");
  follow_feed();
  ASSERT_TRUE(eventually([&] { return fs::exists(at("b.txt")); }));
  EXPECT_EQ(fs::last_write_time(at("b.txt")), ours);

  clock.advance(1h);
  service.touch("/b.txt");
  follow_feed();
  // The sum is the moment at which "ours" was worked out, so only a time newer than that passes.
  EXPECT_TRUE(eventually([&] { return fs::last_write_time(at("b.txt")) > ours + 24h; }));
  EXPECT_TRUE(folder->has_data("b.txt"));
}

TEST_F(RemoteChanges, AnUploadedFileKeepsItsDataAndTime) {
  start();
  write_file(at("a.txt"), "ours");
  // A day before the service records it, which the feed's word on it must not pass for a new time,
  // nor a listing of the whole drive after the restart.
  const auto time = fs::file_time_type::clock::now() - 24h;
  fs::last_write_time(at("a.txt"), time);
  sync();
  ASSERT_TRUE(eventually([&] { return folder->in_sync("a.txt"); }));
  restart();
  service.forget_feed();
  follow_feed();

  // Without the service, the content can only come from what was kept since the upload.
  service.begin_outage();
  EXPECT_EQ(read_file(at("a.txt")), "ours");
  EXPECT_EQ(fs::last_write_time(at("a.txt")), time);
}

TEST_F(RemoteChanges, OpenFilesFollowOnceTheyAreClosed) {
  service.put("/read.txt", "first");
  service.put("/docs/written.txt", "first");
  start();
  ASSERT_TRUE(shows(service.tree()));
  {
    const auto reader = open("read.txt", O_RDONLY);
    const auto writer = open("docs/written.txt", O_WRONLY);
    service.put("/read.txt", "second");
    service.rename("/read.txt", "moved.txt");
    service.trash("/docs");
    follow_feed();
    // The new name is taken at once, but the content waits for the reader: the service already has
    // "second".
    EXPECT_EQ(read_file(at("moved.txt")), "first");
    // The trashed folder stays as long as a file in it is open for writing.
    EXPECT_TRUE(fs::exists(at("docs/written.txt")));
  }
  EXPECT_TRUE(eventually([&] { return !folder->has_data("moved.txt") && !folder->state("docs"); }));
  EXPECT_TRUE(shows({{"moved.txt", "second"}}));
}

TEST_F(RemoteChanges, NamesThatGoRoundInACircleAllArrive) {
  service.put("/a", "A");
  service.put("/b/inside", "B");
  service.put("/c", "C");
  const auto inner = service.mkdir("/outer/inner");
  service.put("/outer/inner/leaf", "leaf");
  // A file "right" inside "left" and a file "left" inside "right" are to replace each other's
  // folders. Neither folder can go before its file has left, and neither file can take its name
  // before the other folder is gone, so something has to step aside for a while.
  const auto to_right = service.put("/left/right", "R");
  const auto to_left = service.put("/right/left", "L");
  start();
  ASSERT_TRUE(shows(service.tree()));
  folder->stop_syncing();

  // Three names move round: "a" becomes "c", "b" becomes "a" and "c" becomes "b". The name "spare"
  // is needed only on the way and must not be left over.
  service.rename("/a", "spare");
  service.rename("/b", "a");
  service.rename("/c", "b");
  service.rename("/spare", "c");
  const auto outer = service.id("/outer");
  // Parent and child change places. "/outer/inner/leaf" ends as "/outer/leaf", and the former
  // parent becomes "/outer/was outer".
  service.move(inner, "/");
  service.move(outer, inner);
  service.rename(outer, "was outer");
  service.rename(inner, "outer");
  // The ids are taken now, because after the moves "/left" and "/right" are also the paths of the
  // two files.
  const auto emptied = {service.id("/left"), service.id("/right")};
  for (const auto& id : {to_right, to_left}) service.move(id, "/");
  for (const auto& id : emptied) service.trash(id);
  service.clear_requests();
  follow_feed();

  EXPECT_TRUE(shows(service.tree()));
  // The comparison before the changes had already brought the content here. It has to travel with
  // the names, so even comparing everything again downloads nothing.
  EXPECT_EQ(service.count(route::kDownload), 0);
}

TEST_F(RemoteChanges, AFileMovesIntoANewFolderOfItsOwnName) {
  const auto file = service.put("/notes", "text");
  start();
  folder->stop_syncing();
  // The folder is created under the name that the file still holds here, so the file must make way
  // first and then move into it.
  service.move(file, service.add_folder("/", "notes"));
  follow_feed();
  EXPECT_TRUE(shows({{"notes/", ""}, {"notes/notes", "text"}}));
}

TEST_F(RemoteChanges, AnEntryArrivesOnceItsNameIsFree) {
  service.put("/old", "first");
  start({.ignore = {"*.log"}});
  ASSERT_EQ(read_file(at("old")), "first");
  write_file(at("build.log"), "ours");
  write_file(at("run.log"), "ours");
  // The name differs from "build.log" only in case, which is enough to count as taken.
  service.put("/BUILD.log", "theirs");
  service.put("/old", "second, and longer");
  service.rename("/old", "run.log");
  sync();
  EXPECT_TRUE(logged("BUILD.log is taken by a local file"));
  // A file that cannot take its new name yet keeps what it has until it can.
  EXPECT_TRUE(folder->has_data("old"));
  // "old" keeps its former content along with its former name, though the service has a longer
  // text by now.
  EXPECT_TRUE(shows({{"build.log", "ours"}, {"run.log", "ours"}, {"old", "first"}}));

  // Freeing the names is enough; the service changes nothing more before both entries arrive.
  fs::remove(at("build.log"));
  fs::remove(at("run.log"));
  journal_all();
  EXPECT_TRUE(shows(service.tree()));
}

TEST_F(RemoteChanges, WhatTheServiceRestoresComesBackWithItsContent) {
  const auto file = service.put("/a.txt", "alpha");
  service.put("/docs/deep/b.txt", "beta");
  service.put("/kept/c.txt", "gamma");
  start();
  const auto before = service.tree();

  fs::remove(at("a.txt"));
  // This file is not uploaded, so it keeps the local folder "kept" in place after the service has
  // trashed it.
  write_file(at("kept/c.txt~"), "ignored");
  const auto docs = service.trash("/docs");
  const auto kept = service.trash("/kept");
  sync();
  ASSERT_TRUE(shows({{"kept/", ""}, {"kept/c.txt~", "ignored"}}));
  EXPECT_THAT(service.tree(), IsEmpty());

  // For the two folders only their own ids are restored, yet the files inside must return with
  // them.
  for (const auto& id : {file, docs, kept}) service.restore(id);
  follow_feed();
  fs::remove(at("kept/c.txt~"));
  EXPECT_TRUE(shows(before));
}

TEST_F(RemoteChanges, AnEditElsewhereWinsOverADeleteThatIsStillHeld) {
  service.put("/a.txt", "first");
  start();
  fs::remove(at("a.txt"));
  // The edit is made a second after the local delete, which has not been sent yet.
  clock.advance(1s);
  service.put("/a.txt", "theirs");
  follow_feed();
  sync();
  EXPECT_TRUE(both_have({{"a.txt", "theirs"}}));
}

TEST_F(RemoteChanges, LocalWorkOutlivesTheRemovalOfItsFolder) {
  service.put("/docs/edited.txt", "first");
  service.put("/docs/untouched.txt", "first");
  start();
  // The edit is not uploaded when its folder is trashed, so removing the folder here would lose
  // it.
  write_file(at("docs/edited.txt"), "ours");
  service.trash("/docs");
  follow_feed();
  sync();
  EXPECT_TRUE(logged("edited.txt: its entry is gone remotely; kept local"));
  restart();

  // A new file in the kept folder brings the folder back to the service, but "edited.txt" does not
  // go along and stays local, even across the restart.
  write_file(at("docs/new.txt"), "new");
  sync();
  EXPECT_EQ(service.tree(), (Tree{{"docs/", ""}, {"docs/new.txt", "new"}}));
  EXPECT_TRUE(shows({{"docs/", ""}, {"docs/edited.txt", "ours"}, {"docs/new.txt", "new"}}));
  EXPECT_THAT(folder->mounted().local_only(), ElementsAre("edited.txt"));
}

TEST_F(RemoteChanges, ANewEntryTakesTheNameOfARemovedOneThatHoldsLocalWork) {
  service.put("/a.txt", "first");
  start();
  write_file(at("a.txt"), "ours");
  service.trash("/a.txt");
  service.put("/a.txt", "theirs");
  follow_feed();
  sync();

  // The edit belonged to the removed entry, so it must not be uploaded over the new one that has
  // the same name.
  EXPECT_EQ(service.content("/a.txt"), "theirs");
  EXPECT_THAT(conflict_copies(), ElementsAre("ours"));
  EXPECT_TRUE(shows(service.tree()));
}

TEST_F(RemoteChanges, LostNotificationsAreMadeUpForByAFullPass) {
  const auto gone = service.put("/gone.txt", "first");
  const auto renamed = service.put("/old.txt", "first");
  service.put("/deleted here.txt", "first");
  start();
  folder->stop_syncing();
  fs::remove(at("deleted here.txt"));

  // Changes that nobody is told of, and then more news than population can take in.
  auto& db = *folder->store().db;
  must(db.conn()->query("UPDATE entries SET status = 'removed' WHERE entry_id = ?1", gone).run());
  must(
      db.conn()->query("UPDATE entries SET local_name = 'new' WHERE entry_id = ?1", renamed).run());
  {
    // Notices pile up while this connection is held. Their id matches no entry, so they say
    // nothing of the three real differences; only a full pass can find those.
    const auto stalled = db.conn();
    for (int i = 0; i < 3000; ++i) db.changed("no such entry");
  }

  EXPECT_TRUE(shows({{"new", "first"}}));
  EXPECT_TRUE(logged("changes, re-walking"));
}

TEST_F(RemoteChanges, ANameThatWouldLeaveItsFolderIsNotPlaced) {
  start();
  // Written straight into the store, the name has not passed through whatever handles names from
  // the service. Placed as it is, it would land beside the mount.
  must(folder->store().db->upsert(
      {.entry_id = "hostile", .parent_id = "#root", .local_name = "../outside"}));
  await_population();
  EXPECT_TRUE(logged("placeholders: hostile: unsafe local name"));
  EXPECT_THAT(support::names_in(folder->path().parent_path()), ElementsAre("mount", "state"));
}

TEST_F(RemoteChanges, AFileThatGrewSinceTheLastPollIsNeverServedCut) {
  service.put("/a.txt", "short");
  start();
  // With the feed held back, the mount still knows 5 bytes for a file that now has 15.
  auto feed = service.hold(route::kFeed, dev_service::Moment::Before, dev_service::kUnlimited);
  service.put("/a.txt", "short no longer");

  // Failing is right here: five bytes of the new content would look like a complete file.
  EXPECT_ANY_THROW(read_file(at("a.txt")));
  EXPECT_TRUE(feed.await());
  feed.release();
  EXPECT_TRUE(eventually([&] { return fs::file_size(at("a.txt")) > 5; }));
  EXPECT_TRUE(shows({{"a.txt", "short no longer"}}));
}

}  // namespace
}  // namespace vantorell_desktop_fs_cfapi
