#include <filesystem>
#include <functional>

#include "system/daemon_fixture.h"

// A delete or a rename that was still held when the daemon was killed goes on after the restart,
// but only once the service's changes since then have been weighed against it, however slow or
// absent the service is at first. Another device's edit of the file outweighs a delete, and its
// rename outweighs ours. A delete that waits in the journal for the service, across a kill or not,
// gives way to such an edit too.
namespace support {
namespace {

using dev_service::kUnlimited;
using dev_service::Moment;

class KeptThroughAKill : public DaemonFixture {
 protected:
  void SetUp() override {
    x = service.put("/x.txt", "ours");
    later = service.put("/later.txt", "later");
    files = mount_with("later.txt");
  }

  /// Kills the daemon right after `change` of x.txt, while the change is still held.
  void kill_within_the_hold(const std::function<void()>& change) {
    change();
    machine.stop_daemon(SIGKILL);
  }

  /// Starts the daemon again, and deletes later.txt once it has mounted. That delete is held
  /// after the one kept for x.txt, and its request shows that the kept one has had its period.
  void restart_and_outlast_the_hold() {
    ASSERT_THAT(state(), testing::StartsWith("mounted"));
    std::filesystem::remove(files / "later.txt");
    ASSERT_TRUE(eventually([&] { return sent_delete_of(later); }));
  }

  std::string trash_of(const std::string& id) const {
    return fmt::format("DELETE /api/files/{}", id);
  }

  /// Whether the journal has tried to send the entry's delete. It first asks what the entry holds.
  bool sent_delete_of(const std::string& id) const {
    return service.count(fmt::format("GET /api/files/{}/metadata", id)) +
               service.count(trash_of(id)) >
           0;
  }

  /// The service and the folder come to hold `expected`, and x.txt was never trashed.
  void expect_their_edit_kept(const Tree& expected) const {
    EXPECT_TRUE(service_reaches(expected));
    EXPECT_TRUE(folder_reaches(files, expected));
    EXPECT_EQ(service.count(trash_of(x)), 0U);
  }

  Path files;
  std::string x;
  std::string later;
};

TEST_F(KeptThroughAKill, ADeleteKeepsAnEditThatASlowFeedShowsLate) {
  kill_within_the_hold([&] { std::filesystem::remove(files / "x.txt"); });
  service.put("/x.txt", "theirs");

  {
    const auto feed = service.hold(route::kFeed, Moment::Before, kUnlimited);
    restart_and_outlast_the_hold();
    ASSERT_TRUE(feed.await());
    EXPECT_EQ(service.count(trash_of(x)), 0U);
  }

  expect_their_edit_kept({{"x.txt", "theirs"}});
}

TEST_F(KeptThroughAKill, ADeleteKeepsAnEditMadeWhileTheServiceIsAway) {
  kill_within_the_hold([&] { std::filesystem::remove(files / "x.txt"); });
  service.put("/x.txt", "theirs");

  service.begin_outage();
  restart_and_outlast_the_hold();
  EXPECT_EQ(service.count(trash_of(x)), 0U);
  EXPECT_THAT(state(), testing::StartsWith("mounted"));
  service.end_outage();

  expect_their_edit_kept({{"x.txt", "theirs"}});
}

TEST_F(KeptThroughAKill, ADeleteStillUnweighedAtAStopWaitsForTheNextDaemon) {
  kill_within_the_hold([&] { std::filesystem::remove(files / "x.txt"); });
  service.put("/x.txt", "theirs");
  service.begin_outage();
  restart_and_outlast_the_hold();
  machine.stop_daemon();
  service.end_outage();

  {
    const auto feed = service.hold(route::kFeed, Moment::Before, kUnlimited);
    const auto listing = service.hold(route::kList, Moment::Before, kUnlimited);
    ASSERT_THAT(state(), testing::StartsWith("mounted"));
    write_file(files / "witness", "witness");
    // The journal is replayed in order, so the service has had whatever came before the file.
    ASSERT_TRUE(eventually([&] { return service.exists("/witness"); }));
    EXPECT_EQ(service.count(trash_of(x)), 0U);
  }

  expect_their_edit_kept({{"witness", "witness"}, {"x.txt", "theirs"}});
}

TEST_F(KeptThroughAKill, AJournalledDeleteKeepsAnEditMadeWhileTheServiceWasAway) {
  service.begin_outage();
  std::filesystem::remove(files / "x.txt");
  // The hold is over once the journal has tried to send the delete.
  ASSERT_TRUE(eventually([&] { return sent_delete_of(x); }));
  service.put("/x.txt", "theirs");
  service.end_outage();

  EXPECT_TRUE(reaches_state("mounted"));
  EXPECT_EQ(service.tree(), (Tree{{"later.txt", "later"}, {"x.txt", "theirs"}}));
  EXPECT_TRUE(folder_reaches(files, {{"later.txt", "later"}, {"x.txt", "theirs"}}));
}

TEST_F(KeptThroughAKill, AJournalledDeleteKeepsAnEditMadeWhileTheDaemonWasDead) {
  service.cut(route::kTrash, Moment::Before, kUnlimited);
  std::filesystem::remove(files / "x.txt");
  ASSERT_TRUE(eventually([&] { return service.count(trash_of(x)) > 0; }));
  machine.stop_daemon(SIGKILL);
  service.clear_faults();
  service.put("/x.txt", "theirs");

  EXPECT_TRUE(reaches_state("mounted"));
  EXPECT_EQ(service.tree(), (Tree{{"later.txt", "later"}, {"x.txt", "theirs"}}));
  EXPECT_TRUE(folder_reaches(files, {{"later.txt", "later"}, {"x.txt", "theirs"}}));
}

TEST_F(KeptThroughAKill, ARenameGivesWayToTheServicesLaterRename) {
  kill_within_the_hold([&] { std::filesystem::rename(files / "x.txt", files / "ours.txt"); });
  let_a_second_pass();
  service.rename("/x.txt", "theirs.txt");

  {
    const auto feed = service.hold(route::kFeed, Moment::Before, kUnlimited);
    restart_and_outlast_the_hold();
    ASSERT_TRUE(feed.await());
  }

  EXPECT_TRUE(service_reaches({{"theirs.txt", "ours"}}));
  EXPECT_TRUE(folder_reaches(files, {{"theirs.txt", "ours"}}));
  EXPECT_EQ(service.id("/theirs.txt"), x);
  EXPECT_EQ(service.count(route::kPatch), 0U);
}

TEST_F(KeptThroughAKill, ARenameOutweighsTheServicesEarlierRename) {
  {
    // The daemon is not to hear of theirs before it is killed.
    const auto feed = service.hold(route::kFeed, Moment::Before, kUnlimited);
    service.rename("/x.txt", "theirs.txt");
    let_a_second_pass();
    kill_within_the_hold([&] { std::filesystem::rename(files / "x.txt", files / "ours.txt"); });
  }
  restart_and_outlast_the_hold();

  EXPECT_TRUE(service_reaches({{"ours.txt", "ours"}}));
  EXPECT_TRUE(folder_reaches(files, {{"ours.txt", "ours"}}));
  EXPECT_EQ(service.id("/ours.txt"), x);
}

}  // namespace
}  // namespace support
