#include <fcntl.h>

#include "system/daemon_fixture.h"

// The service has answered, and the daemon dies before the file is marked as sent. Whatever the
// service holds then must not be sent again, since another device would show it twice.
namespace support {
namespace {

using DaemonKill = DaemonFixture;

TEST_F(DaemonKill, EditsWhoseAnswersAreCutByAKillAreEachReplacedOnce) {
  service.put("/a.txt", "base");
  const Path files = mount_with("a.txt");
  std::vector<std::string> earlier = {"base"};
  for (int edit = 1; edit <= 20; ++edit) {
    SCOPED_TRACE(edit);
    kill_before_the_answer(route::kReplace,
                           [&] { write_file(files / "a.txt", fmt::format("edit {}", edit)); });
    ASSERT_TRUE(reaches_state("mounted"));
    earlier.insert(earlier.begin(), fmt::format("edit {}", edit));
  }
  // What the last restart journals for the file comes before this folder, which waits out its
  // quiet period first.
  std::filesystem::create_directory(files / "later");
  ASSERT_TRUE(service_reaches({{"a.txt", earlier.front()}, {"later/", ""}}));
  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");

  earlier.erase(earlier.begin());
  std::vector<std::string> versions;
  for (const auto& version : service.versions("/a.txt")) versions.push_back(version.content);
  EXPECT_EQ(versions, earlier);
  EXPECT_EQ(service.count(route::kReplace), 20U);
}

TEST_F(DaemonKill, AConflictCopyThatWasMadeJustBeforeAKillIsMadeOnce) {
  service.put("/a.txt", "base");
  const Path files = mount_with("a.txt");
  machine.output_of({"pause", "1"});
  write_file(files / "a.txt", "ours");
  ASSERT_TRUE(reaches_state("paused, 1 unsynced (0 failed)"));
  service.put("/a.txt", "theirs");
  {
    // While a program has it open for writing, the file cannot be marked as sent.
    const auto writer = open_file(files / "a.txt", O_WRONLY);
    EXPECT_EQ(reply({"resume", "1"}), "resumed 1");
    ASSERT_TRUE(reaches_state("mounted"));
    machine.stop_daemon(SIGKILL);
  }
  machine.output_of({"status"});

  // It shows theirs again once the file has been settled, whatever that sent.
  EXPECT_TRUE(eventually([&] { return read_file(files / "a.txt") == "theirs"; }));
  const Tree both = service.tree();
  ASSERT_EQ(both.size(), 2U) << testing::PrintToString(both);
  // The conflict copy's name sorts first.
  const auto& [copy, ours] = *both.begin();
  EXPECT_EQ(ours, "ours");
  EXPECT_TRUE(eventually([&] { return names_in(files) == std::set<std::string>{copy, "a.txt"}; }));
  EXPECT_EQ(read_file(files / copy), "ours");

  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");
  EXPECT_EQ(service.tree(), both);
  EXPECT_EQ(service.count(route::kUpload), 1U);
}

}  // namespace
}  // namespace support
