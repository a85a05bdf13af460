/*
 * Checks what is left of a sync root after its provider stops, whether in good order or by a kill
 * in the middle of work. Since a killed provider must not take the test along, the crash tests run
 * it as a child process and learn from its output how far it has come. Afterwards a
 * ScriptedProvider takes over the same folder, or some other call has to clear the dead mount.
 */
#include <csignal>

#include "platform/placeholders/connected_root.h"

namespace support {
namespace {

using namespace platform::sync_roots;

using Disconnecting = ConnectedRoot;

TEST_F(Disconnecting, SucceedsWhileProgramsUseTheFolder) {
  const auto path = add_downloaded("a", "remote");
  const auto folder = open_file(folder_, O_RDONLY | O_DIRECTORY);
  const auto file = open_file(path, O_RDWR);
  must(file.write_at(0, "R"));

  provider_.disconnect();
  // The open file loses its connection, but the write that succeeded before is kept in the folder
  // and can still be marked as in sync.
  EXPECT_FALSE(file.write_at(1, "E"));
  EXPECT_EQ(read_file(path), "Remote");
  must(root_.update(path, {.mark_in_sync = must(root_.info(path)).revision}));

  provider_.connect();
  EXPECT_EQ(read_file(path), "Remote");
}

class Crash : public testing::Test {
 protected:
  void TearDown() override { EXPECT_THAT(mounts_under(temp_.path()), IsEmpty()); }

  void start(std::vector<std::string> options = {}) {
    options.insert(options.begin(), {PROVIDER_PROGRAM, folder_});
    provider_.emplace(Command{.arguments = options});
    ASSERT_TRUE(says("connected")) << provider_->err();
  }

  bool says(std::string_view text) {
    return eventually([&] { return provider_->out().contains(text); });
  }

  void crash() {
    provider_->signal(SIGKILL);
    provider_->wait();
  }

  TempFolder temp_;
  const Path folder_ = temp_ / "my files";
  std::optional<Child> provider_;
};

TEST_F(Crash, DuringADownloadLeavesThePlaceholder) {
  start();
  Child reader({.arguments = {"cat", folder_ / "stalled"}});
  ASSERT_TRUE(says("stalled"));
  crash();
  EXPECT_EQ(reader.wait().code, 1);
  EXPECT_EQ(reader.out(), "");

  ScriptedProvider next(folder_);
  next.serve("stalled", "REMOTE");
  EXPECT_EQ(read_file(folder_ / "stalled"), "REMOTE");
  next.disconnect();
  EXPECT_THAT(names_in(folder_), ElementsAre("served", "stalled"));
}

TEST_F(Crash, DuringWritesKeepsEveryOneThatSucceeded) {
  start();
  const auto file = open_file(folder_ / "served", O_WRONLY | O_APPEND);
  std::atomic<std::size_t> written = 0;
  // Counts only writes that were reported as successful. The loop ends by itself when the crash
  // makes a write fail.
  std::jthread writer([&] {
    while (file.write_at(0, "+")) ++written;
  });
  EXPECT_TRUE(eventually([&] { return written > 100; }));
  crash();
  writer.join();

  ScriptedProvider next(folder_);
  // More may follow, since a last write can reach the disk without its success being reported.
  // O_APPEND puts each plus at the end, whatever offset is given.
  EXPECT_THAT(read_file(folder_ / "served"),
              testing::StartsWith("remote" + std::string(written, '+')));
  EXPECT_FALSE(must(next.root().info(folder_ / "served")).placeholder->in_sync);
}

TEST_F(Crash, InTheMiddleOfASwapLeavesNothingBehind) {
  start();
  crash();
  // The dead mount has to go first, so that the leftover is written into the folder beneath it.
  unmount_under(folder_);
  write_file(folder_ / ".vantorell-swap.7c1e52d9", "half done");

  ScriptedProvider next(folder_);
  next.disconnect();
  EXPECT_THAT(names_in(folder_), ElementsAre("served", "stalled"));
}

TEST_F(Crash, IsClearedByWhoeverNeedsTheFolder) {
  const std::function<void()> needs[] = {
      [&] { EXPECT_EQ(must(canonical_path(folder_ / "served")), folder_ / "served"); },
      [&] { must(unregister_root(folder_.native())); }};
  for (const auto& need : needs) {
    start();
    stat_of(folder_ / "served");  // From now on, the kernel answers this by itself.
    crash();
    // A kill leaves the mount in place without anyone to answer, until the call under test removes
    // it.
    EXPECT_THAT(mounts_under(folder_), ElementsAre(folder_));
    need();
    EXPECT_THAT(mounts_under(folder_), IsEmpty());
  }
  // Neither placeholder had its data fetched, and unregistering leaves none of them behind.
  EXPECT_THAT(names_in(folder_), IsEmpty());
}

TEST_F(Crash, OfATestThatWaitsOnItsOwnMountLeavesNothingHanging) {
  start({"read-own-mount"});
  ASSERT_TRUE(says("stalled"));
  crash();
  EXPECT_TRUE(eventually([&] { return mounts_under(folder_).empty(); }));
}

/// Runs its arguments as nobody, who gets /dev/fuse and the working folder, as /mnt, in namespaces
/// that end with it.
constexpr auto kAsNobody = R"(
  mount --bind . /mnt; cd /mnt; chown -R 65534 .
  mkdir device; mount -t tmpfs none device
  mknod -m 666 device/fuse c 10 229; mount --bind device/fuse /dev/fuse
  HOME=/mnt exec setpriv --reuid=65534 --regid=65534 --clear-groups "$@")";

TEST(OrdinaryUser, MountsRecoversAndLocksNobodyOutByChmod) {
  const TempFolder home;
  std::filesystem::copy_file(PROVIDER_PROGRAM, home / "provider");
  // The log is emptied at each start, so tail skips the second run's connected and shows what
  // follows it. The negated mountpoint comes last because -e passes over it, while the exit code
  // of the script is that of its last command.
  std::vector<std::string> command = {"bash", "-euc", R"(
    start() { : >log; ./provider "$PWD/files" >>log & until grep -q connected log; do kill -0 $!; sleep 0.01; done; }
    start; kill -KILL $!; wait $! || true
    start; trap "kill $!" ERR
    chmod 444 files/served; chmod 555 files; cat files/served; chmod 755 files
    mkdir files/locked; echo -n secret >files/locked/file; chmod 0 files/locked/file files/locked
    kill $!; wait $!
    tail -n +2 log; stat -c %a files/served files/locked; chmod 700 files/locked
    ! mountpoint -q files)"};
  if (::geteuid() == 0) {
    // as-nobody becomes $0 of the inner script, which leaves the real command whole in its $@.
    command.insert(command.begin(), {"unshare", "--mount", "--pid", "--kill-child", "--mount-proc",
                                     "bash", "-euc", kAsNobody, "as-nobody"});
  }

  const auto outcome = run({.arguments = command, .folder = home.path()});
  EXPECT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "remotefile: secret\n444\n0\n");
}

}  // namespace
}  // namespace support
