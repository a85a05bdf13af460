#include <array>

#include <sys/stat.h>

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

/// Where the bytes of a copy can come from once another device has deleted what it copied.
enum class Source {
  Cache,    ///< This machine sent the file, and keeps what it sent.
  Trash,    ///< The service, which still has the version in its trash.
  Nowhere,  ///< Another device changed the file before deleting it.
};

struct Deleted {
  const char* mode;
  Source source;
  /// The daemon is killed while the copy's data is on its way, after the original has gone.
  bool killed_on_the_way = false;
};

std::string name_of(const Deleted& deleted) {
  std::string name = deleted.mode;
  std::erase(name, '-');
  name += std::array{"Cache", "Trash", "Nowhere"}.at(static_cast<std::size_t>(deleted.source));
  return deleted.killed_on_the_way ? name + "Killed" : name;
}

void PrintTo(const Deleted& deleted, std::ostream* out) { *out << name_of(deleted); }

/// A copy of a file without data, made while the daemon was stopped, of a file that another device
/// then deletes.
class CopyOfADeletedFile : public CopyWhileStopped, public testing::WithParamInterface<Deleted> {
 protected:
  /// Mounts `x.txt`, whose data the daemon has dropped or never had when it ends, and copies it.
  void copy_while_stopped() {
    const auto mode = GetParam().mode;
    service.put("/a.txt", "a");
    if (GetParam().source != Source::Cache) service.put("/x.txt", content);
    auto pinned_downloads = service.hold(route::kDownload, dev_service::Moment::Before, 2);
    if (mode != std::string_view("pinned")) pinned_downloads.release();
    mount_with("a.txt", mode);
    if (GetParam().source == Source::Cache) {
      write_file(files / "x.txt", content);
      ASSERT_TRUE(eventually([&] { return service.tree().contains("x.txt"); }));
      ASSERT_TRUE(reaches_state("mounted"));
      // Mode off drops the data of a file that is in sync once it is closed.
      ASSERT_EQ(read_file(files / "x.txt"), content);
    }
    ASSERT_TRUE(eventually([&] { return lacks_data(files / "x.txt"); }));
    machine.stop_daemon(SIGKILL);
    unmount_under(files);
    const Outcome copied = run({{"cp", "-a", files / "x.txt", files / "x copy.txt"}});
    ASSERT_EQ(copied.code, 0) << copied.err;
  }

  /// Whether the file shows without data.
  bool lacks_data(const Path& path) const {
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 &&
           status.st_blocks * 512 < static_cast<off_t>(content.size());
  }

  const std::string content = std::string(2000, 'x');
};

INSTANTIATE_TEST_SUITE_P(
    , CopyOfADeletedFile,
    testing::Values(Deleted{"off", Source::Cache}, Deleted{"off", Source::Trash},
                    Deleted{"on-demand", Source::Trash, true}, Deleted{"pinned", Source::Trash},
                    Deleted{"on-demand", Source::Nowhere}, Deleted{"pinned", Source::Nowhere}),
    [](const auto& test) { return name_of(test.param); });

TEST_P(CopyOfADeletedFile, StaysAFileOfItsOwnWithTheBytesThatItCopied) {
  copy_while_stopped();
  if (GetParam().source == Source::Nowhere) service.put("/x.txt", "changed");
  service.trash("/x.txt");
  auto download = service.hold(route::kDownload);
  if (!GetParam().killed_on_the_way) download.release();
  Child& daemon = start_daemon_in_foreground();

  if (GetParam().killed_on_the_way) {
    ASSERT_TRUE(download.await());
    ASSERT_TRUE(eventually([&] { return !platform::path_exists(files / "x.txt"); }));
    machine.stop_daemon(SIGKILL);
    unmount_under(files);
    download.release();
    ASSERT_TRUE(eventually([&] { return state().starts_with("mounted"); }));
  }
  if (GetParam().source != Source::Nowhere) {
    EXPECT_TRUE(service_reaches({{"a.txt", "a"}, {"x copy.txt", content}}));
    EXPECT_EQ(read_file(files / "x copy.txt"), content);
    EXPECT_TRUE(reaches_state("mounted"));
    return;
  }

  await_saying(daemon, "neither the service nor this machine has the version that it holds");
  await_saying(daemon, "x copy.txt: not synced");
  EXPECT_TRUE(reaches_state("mounted, 1 unsynced (0 failed)"));
  EXPECT_THAT(reply({"unmount", "1"}), testing::HasSubstr("1 local change(s) not synced yet"));
  // Nothing that comes after takes it for the file that it copied.
  machine.stop_daemon(SIGKILL);
  unmount_under(files);
  EXPECT_TRUE(reaches_state("mounted, 1 unsynced (0 failed)"));
  EXPECT_TRUE(platform::path_exists(files / "x copy.txt"));
  EXPECT_EQ(service.tree(), (Tree{{"a.txt", "a"}}));
}

}  // namespace
}  // namespace support
