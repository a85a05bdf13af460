#include "core/store/sqlite.h"
#include "core/sync/frontend.h"
#include "support/earlier_store.h"
#include "system/daemon_fixture.h"

// A file that was sent just before a kill or a cut is looked for at the service before it is sent
// again, and is found there once.
namespace support {
namespace {

using namespace std::chrono_literals;
using dev_service::error_body;
using vantorell_desktop_core::sqlite::Connection;

class DaemonLookup : public DaemonFixture {
 protected:
  /// The service makes the file, and the daemon is killed before it hears so.
  void kill_after_making(const Path& file, std::string_view content) {
    kill_before_the_answer(route::kUpload, [&] { write_file(file, content); });
  }

  /// The mount's database, which the daemon may have open.
  Connection database() const {
    const Path file =
        machine.cache_folder() / "1" / vantorell_desktop_core::frontend::kDatabaseFile;
    return must(Connection::open(file, 5s));
  }

  /// The name that the journal is to send the one file that it holds under.
  std::string name_to_send() const {
    return must(database().query("SELECT name FROM pending_ops").one<std::string>());
  }
};

TEST_F(DaemonLookup, FileThatAnotherDeviceOvertookBeforeTheKillIsSentOnce) {
  service.put("/docs/old.txt", "old");
  const Path files = mount_with("docs/old.txt");
  kill_after_making(files / "docs/b.txt", "ours");
  service.add_file("/docs", "b.txt", "theirs, longer");

  // Reading what we made fails for a while, and the feed is read in between: theirs takes the
  // name, and ours is to be a conflict copy. That shows in the folder only once ours is sent.
  auto feed = service.hold(route::kFeed);
  service.fail(route::kDownload, 503, {}, dev_service::kUnlimited);
  EXPECT_THAT(state(), testing::StartsWith("mounted"));
  ASSERT_TRUE(eventually([&] { return service.count(route::kDownload) >= 3; }));
  feed.release();
  ASSERT_TRUE(eventually([&] { return name_to_send() != "b.txt"; }));
  const auto copy = name_to_send();
  service.clear_faults();

  EXPECT_TRUE(reaches_state("mounted"));
  EXPECT_THAT(copy, testing::StartsWith("b (conflict "));
  EXPECT_EQ(service.tree(), (Tree{{"docs/", ""},
                                  {"docs/b.txt", "theirs, longer"},
                                  {"docs/" + copy, "ours"},
                                  {"docs/old.txt", "old"}}));
  EXPECT_EQ(service.count(route::kUpload), 1U);
  EXPECT_TRUE(eventually(
      [&] { return names_in(files / "docs") == std::set<std::string>{"b.txt", copy, "old.txt"}; }));
}

TEST_F(DaemonLookup, FileThatTheBuildBeforeSentJustBeforeAKillIsSentOnce) {
  service.put("/old.txt", "old");
  const Path files = mount_with("old.txt");
  kill_after_making(files / "b.txt", "ours");
  {
    auto earlier = database();
    write_as_the_build_before(earlier);
  }

  EXPECT_TRUE(reaches_state("mounted"));
  EXPECT_EQ(service.tree(), (Tree{{"b.txt", "ours"}, {"old.txt", "old"}}));
  EXPECT_EQ(service.count(route::kUpload), 1U);
  EXPECT_EQ(names_in(files), (std::set<std::string>{"b.txt", "old.txt"}));
}

TEST_F(DaemonLookup, NamesakeThatIsGoneWhenReadLeavesOursToSend) {
  service.put("/old.txt", "old");
  const Path files = mount_with("old.txt");
  service.cut(route::kUpload);
  auto lookup = service.hold(route::kList);
  write_file(files / "b.txt", "ours");

  // Another device's file of that name and size shows in the listing, and is deleted at once.
  ASSERT_TRUE(lookup.await());
  service.add_file("/", "b.txt", "them");
  service.fail(route::kDownload, 404, error_body("E-NOTFOUND"));
  lookup.release();

  EXPECT_TRUE(reaches_state("mounted"));
  EXPECT_EQ(service.tree(), (Tree{{"b.txt", "them"}, {"b.txt#2", "ours"}, {"old.txt", "old"}}));
  EXPECT_EQ(service.count(route::kUpload), 2U) << "the one cut off, and ours";
}

}  // namespace
}  // namespace support
