#include <filesystem>

#include "system/daemon_fixture.h"

// What a program was told it had done in the mount stays done when the daemon is killed right
// after, before the change could reach the journal.
namespace support {
namespace {

using testing::ElementsAre;

class DoneStaysDone : public DaemonFixture {
 protected:
  void SetUp() override {
    service.put("/doc.txt", "old");
    service.put("/a.txt", "a");
    files = mount_with("doc.txt");
  }

  /// Kills the daemon as soon as `change` returns. Once the next command has started it again,
  /// the folder and the service both hold what programs were told they wrote.
  template <typename Change>
  void cut_by_a_kill(const Change& change) {
    change();
    const Tree written = read_tree(files);
    machine.stop_daemon(SIGKILL);
    ASSERT_THAT(state(), testing::StartsWith("mounted"));

    EXPECT_TRUE(service_reaches(written));
    EXPECT_TRUE(folder_reaches(files, written));
  }

  /// Runs git in `repository`, which must succeed, and gives what it printed.
  std::string git(const Path& repository, Arguments arguments) const {
    arguments.insert(arguments.begin(), {"git", "-C", repository});
    const Outcome outcome = run(Command{.arguments = arguments,
                                        .environment = {{"GIT_AUTHOR_NAME", "Ada"},
                                                        {"GIT_AUTHOR_EMAIL", "ada@example.org"},
                                                        {"GIT_COMMITTER_NAME", "Ada"},
                                                        {"GIT_COMMITTER_EMAIL", "ada@example.org"},
                                                        {"GIT_CONFIG_NOSYSTEM", "1"},
                                                        {"HOME", machine.home()}}});
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    return outcome.out + outcome.err;
  }

  Path files;
};

TEST_F(DoneStaysDone, AnEditorsSaveIsTheEntrysNextVersion) {
  const std::string id = service.id("/doc.txt");
  ASSERT_EQ(read_file(files / "doc.txt"), "old");

  cut_by_a_kill([&] {
    write_file(files / ".doc.txt.swp", "new");
    std::filesystem::rename(files / ".doc.txt.swp", files / "doc.txt");
  });

  EXPECT_EQ(service.id("/doc.txt"), id);
  std::vector<std::string> earlier;
  for (const auto& version : service.versions(id)) earlier.push_back(version.content);
  EXPECT_THAT(earlier, ElementsAre("old"));
}

TEST_F(DoneStaysDone, RenamesStayAndReachTheServiceAsRenames) {
  const std::string id = service.id("/a.txt");
  cut_by_a_kill([&] {
    std::filesystem::rename(files / "a.txt", files / "b.txt");
    std::filesystem::rename(files / "b.txt", files / "c.txt");
  });
  EXPECT_EQ(service.id("/c.txt"), id);
  EXPECT_EQ(service.count(route::kUpload), 0U);
}

TEST_F(DoneStaysDone, GitCommitsKeepTheirHistory) {
  const Path repository = files / "repo";
  std::filesystem::create_directory(repository);
  git(repository, {"init", "-q", "-b", "main"});
  const auto commit = [&](int number) {
    write_file(repository / "notes.txt", fmt::format("line {}\n", number));
    git(repository, {"add", "notes.txt"});
    git(repository, {"commit", "-q", "-m", fmt::format("commit {}", number)});
  };
  commit(0);
  ASSERT_TRUE(service_reaches(read_tree(files)));

  std::string head;
  cut_by_a_kill([&] {
    for (int number = 1; number <= 5; ++number) commit(number);
    head = git(repository, {"rev-parse", "HEAD"});
  });

  EXPECT_EQ(git(repository, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(git(repository, {"fsck", "--no-progress"}), "");
}

}  // namespace
}  // namespace support
