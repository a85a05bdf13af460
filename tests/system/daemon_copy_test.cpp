#include "support/mounts.h"
#include "system/daemon_fixture.h"

// A program copies a file that has no data, while the daemon is stopped. The copy is the link that
// stands for the file, and becomes a file of its own once the next daemon has given it data.
namespace support {
namespace {

class CopyWhileStopped : public DaemonFixture {
 protected:
  /// Mounts `x.txt` and `a.txt`, and copies the first while the daemon is dead.
  void copy_while_stopped(const std::function<void()>& meanwhile = [] {}) {
    service.put("/x.txt", "x");
    service.put("/a.txt", "a");
    mount_with("x.txt");
    machine.stop_daemon(SIGKILL);
    unmount_under(files);
    const Outcome copied = run({{"cp", "-a", files / "x.txt", files / "x copy.txt"}});
    ASSERT_EQ(copied.code, 0) << copied.err;
    meanwhile();
    ASSERT_TRUE(eventually([&] { return state().starts_with("mounted"); }));
  }

  const Path files = machine.home() / "files";
};

TEST_F(CopyWhileStopped, AStalledDownloadOfTheCopyHoldsUpNothingBesideIt) {
  auto download = service.hold(route::kDownload);
  copy_while_stopped();
  ASSERT_TRUE(download.await());
  // Until the copy has reached the journal, it counts.
  EXPECT_TRUE(reaches_state("mounted, 1 unsynced (0 failed)"));

  const auto let_go = [&] { download.release(); };
  EXPECT_TRUE(is_over_beside(
      [&] {
        std::filesystem::rename(files / "a.txt", files / "b.txt");
        write_file(files / "local.txt", "local");
      },
      let_go));
  service.put("/remote.txt", "remote");
  EXPECT_TRUE(eventually([&] { return platform::path_exists(files / "remote.txt"); }));
  EXPECT_TRUE(eventually([&] { return service.tree().contains("local.txt"); }));
  EXPECT_TRUE(is_over_beside([&] { std::filesystem::remove(files / "local.txt"); }, let_go));

  download.release();
  EXPECT_TRUE(service_reaches(
      {{"b.txt", "a"}, {"remote.txt", "remote"}, {"x copy.txt", "x"}, {"x.txt", "x"}}));
  EXPECT_EQ(read_file(files / "x copy.txt"), "x");
  EXPECT_TRUE(reaches_state("mounted"));
}

/// What the service holds in the file by the time that the daemon starts again.
class CopyOfAChangedFile : public CopyWhileStopped,
                           public testing::WithParamInterface<std::string> {};

INSTANTIATE_TEST_SUITE_P(, CopyOfAChangedFile, testing::Values("other size", "y"));

TEST_P(CopyOfAChangedFile, IsReadableAndReachesTheServiceWithWhatTheServiceHasToGive) {
  copy_while_stopped([&] { service.put("/x.txt", GetParam()); });

  EXPECT_TRUE(service_reaches({{"a.txt", "a"}, {"x copy.txt", GetParam()}, {"x.txt", GetParam()}}));
  EXPECT_EQ(read_file(files / "x copy.txt"), GetParam());
  EXPECT_EQ(state(), "mounted");
}

}  // namespace
}  // namespace support
