/*
 * Follows what pinning does to a file's data: whether it is fetched unasked, stays readable
 * without the service, and survives eviction on close. The tests seed the service, start the mount
 * and set pins through the connection or the start options. Results arrive in the background, so
 * they are polled for, and the store is checked beside the folder.
 */
#include "fs_cfapi/mount_fixture.h"

namespace vantorell_desktop_fs_cfapi {
namespace {

class Pins : public MountTest {
 protected:
  std::size_t files_pinned_in_store() {
    return must(folder->store().db->pinned_files(false)).size();
  }
};

TEST_F(Pins, APinnedFolderIsDownloadedAndTheStoreFollows) {
  service.put("/docs/deep/a.txt", "alpha");
  service.put("/other.txt", "other");
  start();
  must(folder->connection().set_pin(at("docs"), true));
  EXPECT_TRUE(eventually([&] { return folder->has_data("docs/deep/a.txt"); }));
  EXPECT_TRUE(eventually([&] { return files_pinned_in_store() == 1; }));

  // A file that appears after the folder was pinned is downloaded as well, though nobody reads it.
  service.put("/docs/later.txt", "later");
  follow_feed();
  EXPECT_TRUE(eventually([&] { return folder->has_data("docs/later.txt"); }));
  EXPECT_FALSE(folder->has_data("other.txt"));

  must(folder->connection().set_pin(at("docs"), false));
  EXPECT_TRUE(eventually([&] { return files_pinned_in_store() == 0; }));
  // The mount's own root is refused just like a folder beside it; only what lies below the root
  // can be pinned.
  for (const auto& path : {folder->path(), folder->path().parent_path() / "state"}) {
    EXPECT_EQ(support::error_of(folder->connection().set_pin(path, true)),
              "pin a path inside the mount");
  }
}

TEST_F(Pins, APinnedMountKeepsEveryFileAvailableOffline) {
  service.put("/docs/a.txt", "first");
  start({.pinned = true});
  ASSERT_TRUE(eventually([&] { return folder->has_data("docs/a.txt"); }));
  service.put("/docs/a.txt", "second");
  follow_feed();
  ASSERT_TRUE(eventually([&] { return folder->has_data("docs/a.txt"); }));

  // The earlier check for data would also pass with the old content. With the service out, this
  // read shows that the second version is the one kept here.
  service.begin_outage();
  EXPECT_EQ(read_file(at("docs/a.txt")), "second");
}

TEST_F(Pins, ClosingEvictsOnlyWhatTheServiceHasAndNobodyPinned) {
  for (const auto* name : {"/read", "/edited", "/docs/pinned"}) service.put(name, "first");
  start({.evict_on_close = true});
  must(folder->connection().set_pin(at("docs"), true));
  // With syncing stopped, the edit below stays the only copy of its content.
  folder->stop_syncing();

  write_file(at("edited"), "second");
  journal_all();
  read_file(at("edited"));
  read_file(at("docs/pinned"));
  // The one file that may be evicted is closed last, so waiting for it also gives the two closes
  // before it time to go wrong.
  read_file(at("read"));
  ASSERT_TRUE(eventually([&] { return !folder->has_data("read"); }));
  EXPECT_TRUE(folder->has_data("edited"));
  EXPECT_TRUE(folder->has_data("docs/pinned"));

  folder->start_syncing();
  sync();
  ASSERT_TRUE(eventually([&] { return folder->in_sync("edited"); }));
  EXPECT_EQ(read_file(at("edited")), "second");
  // Once uploaded, the edited file may go too, after the read above has closed it.
  EXPECT_TRUE(eventually([&] { return !folder->has_data("edited"); }));
  // One download each for "read" and "docs/pinned". The content of "edited" came from this side
  // and was never fetched.
  EXPECT_EQ(service.count(route::kDownload), 2);
}

}  // namespace
}  // namespace vantorell_desktop_fs_cfapi
