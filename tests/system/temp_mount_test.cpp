/*
 * Runs temporary mounts of the built executable against a development service, and checks how they
 * end: by signal, closed terminal, kill, refusal or failed start. A typical test mounts, changes
 * files, interrupts, and then compares the exit code, the error output, the service's tree and
 * what is left on disk. The fixture's mount uses one fixed folder, so a second mount in a test
 * meets what the first left there. Holding or failing requests on the service fixes the state in
 * which a signal arrives. Code 0 means that everything was pushed; 1 that something stayed behind
 * or the start failed.
 */
#include <gmock/gmock.h>

#include "base/units.h"
#include "platform/file.h"
#include "support/eventually.h"
#include "support/must.h"
#include "support/terminal.h"
#include "system/machine.h"

namespace support {
namespace {

namespace route = dev_service::route;
using dev_service::Tree;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr std::string_view kUnmounting =
    "Unmounting: syncing local changes (Ctrl-C again to abandon them)…\n";
constexpr std::string_view kRevoked = "Revoked this device's key on the server.\n";

class TemporaryMount : public testing::Test {
 protected:
  // This file's appearance in the mountpoint is the sign by which await_files knows that the
  // service's tree is visible.
  TemporaryMount() { service.put("/docs/theirs.txt", "theirs"); }

  Child& mount(const dev_service::Grant& grant = {}) {
    auto& started = machine.mount_temporarily(files, grant);
    await_files();
    return started;
  }

  void await_files() const {
    ASSERT_TRUE(eventually([&] { return platform::path_exists(files / "docs/theirs.txt"); }));
  }

  /// Starts a mount and leaves it waiting for approval.
  Child& begin_pairing() {
    auto& started = machine.start(machine.command({"mount", "ada.example", "files"}));
    await_saying(started, "Waiting for approval");
    return started;
  }

  // It waits for the end, so the first of two interrupts has to be sent with signal instead.
  static Outcome interrupt(Child& mount) {
    mount.signal(SIGINT);
    return mount.wait();
  }

  // The name comes from the process id, so it can be worked out before the folder exists and after
  // the process has gone.
  Path state_of(const Child& mount) const {
    return machine.temporary_folder() / fmt::format("vantorell-{}", mount.id());
  }

  void expect_ended() const {
    EXPECT_THAT(machine.mounts(), IsEmpty());
    EXPECT_THAT(service.valid_keys(), IsEmpty());
  }

  void expect_no_trace() const {
    expect_ended();
    EXPECT_THAT(names_in(files), IsEmpty());
    EXPECT_THAT(names_in(machine.temporary_folder()), IsEmpty());
    EXPECT_FALSE(platform::path_exists(machine.config_folder()));
  }

  // The order matters: machine takes the service and must be destroyed before it, and files lies
  // in the machine's home folder.
  dev_service::Service service;
  Machine machine{service};
  const Path files = machine.folder("files");
};

TEST_F(TemporaryMount, CtrlCPushesTheChangesAndLeavesNoTrace) {
  auto& running = mount();
  EXPECT_EQ(mode_of(state_of(running)), 0700);
  EXPECT_EQ(read_file(files / "docs/theirs.txt"), "theirs");
  write_file(files / "new/ours.txt", "ours");
  // The swap file must be missing from the service's tree, yet not count as an unsynced change,
  // since the code is still 0.
  write_file(files / ".ignored.swp", "scratch");
  std::filesystem::remove(files / "docs/theirs.txt");

  const auto outcome = interrupt(running);

  EXPECT_EQ(std::tie(outcome.code, outcome.out), std::tuple(0, ""));
  EXPECT_THAT(outcome.err,
              HasSubstr(fmt::format("Mounted ada.example at {} (temporary, read-write).\nPress "
                                    "Ctrl-C to unmount; this device's key is then revoked.\n",
                                    files)));
  EXPECT_THAT(outcome.err, EndsWith(kRevoked));
  EXPECT_EQ(service.tree(), (Tree{{"docs/", ""}, {"new/", ""}, {"new/ours.txt", "ours"}}));
  expect_no_trace();
}

TEST_F(TemporaryMount, ShutdownEndsOneThatWasStartedInsideItsOwnFolder) {
  auto command = machine.command({"mount", "ada.example", "."});
  // The process's working folder is its own mountpoint, which must not hinder the unmounting.
  command.folder = files;
  auto& running = machine.start(command);
  await_saying(running, "Waiting for approval");
  EXPECT_THAT(service.await_pairing().device_name, EndsWith(" (temporary)"));
  machine.approve(running);
  await_files();
  write_file(files / "ours.txt", "ours");

  running.signal(SIGTERM);

  EXPECT_EQ(running.wait().code, 0) << running.err();
  EXPECT_EQ(service.content("/ours.txt"), "ours");
  expect_no_trace();
}

TEST_F(TemporaryMount, ClosingTheTerminalEndsItInOrder) {
  Terminal terminal;
  auto& running = machine.start(at(terminal, machine.command({"mount", "ada.example", "files"})));
  service.approve(service.await_pairing());
  await_files();
  write_file(files / "ours.txt", "ours");

  terminal.close();

  EXPECT_EQ(running.wait().code, 0);
  EXPECT_EQ(service.content("/ours.txt"), "ours");
  expect_no_trace();
}

TEST_F(TemporaryMount, SecondCtrlCAbandonsTheUploadsAndKeepsTheirData) {
  auto& running = mount();
  // Held before the files are written, so that none of the three can be uploaded in time.
  const auto upload = service.hold(route::kUpload);
  for (const char* name : {"a", "b", "c"}) write_file(files / name, name);
  running.signal(SIGINT);
  await_saying(running, kUnmounting);
  ASSERT_TRUE(upload.await());
  // The second interrupt must not come before all three copies are staged, or the count of 3 below
  // would depend on timing.
  ASSERT_TRUE(eventually([&] { return names_in(state_of(running) / "staged").size() == 3; }));

  const auto outcome = interrupt(running);

  EXPECT_EQ(outcome.code, 1);
  EXPECT_THAT(outcome.err,
              HasSubstr(fmt::format("3 change(s) were not synced; their data is kept in {}\n",
                                    state_of(running))));
  EXPECT_THAT(names_in(state_of(running) / "staged"), testing::SizeIs(3));
  // The files are read after the unmount, so their data must have been put into the plain folder.
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(read_file(files / name), name);
  expect_ended();
}

TEST_F(TemporaryMount, ChangesThatCanNeverBePushedAreNotWaitedFor) {
  auto& running = mount();
  // The folder is refused each time, so neither it nor the file in it can arrive; these are the 2
  // changes reported. One interrupt must still end the mount.
  service.fail(route::kMkdir, 400, {}, dev_service::kUnlimited);
  write_file(files / "refused/stuck.txt", "ours");

  const auto outcome = interrupt(running);

  EXPECT_EQ(outcome.code, 1);
  EXPECT_THAT(outcome.err, HasSubstr("2 change(s) were not synced"));
  EXPECT_EQ(read_file(files / "refused/stuck.txt"), "ours");
  expect_ended();
}

TEST_F(TemporaryMount, KeyRevokedOnThePhoneDoesNotHoldUpTheEnd) {
  auto& running = mount();
  service.revoke(service.valid_keys().at(0).api_key);
  write_file(files / "ours.txt", "ours");

  const auto outcome = interrupt(running);

  EXPECT_EQ(outcome.code, 1);
  EXPECT_THAT(outcome.err, EndsWith(" (temporary)\" in the Vantorell app.\n"));
  EXPECT_EQ(read_file(files / "ours.txt"), "ours");
}

TEST_F(TemporaryMount, FileOverTheSizeLimitStays) {
  constexpr auto kSize = 51 * base::kMiB;
  auto& running = mount();
  std::filesystem::resize_file(write_file(files / "docs/film.mkv", ""), kSize);

  const auto outcome = interrupt(running);

  EXPECT_EQ(outcome.code, 1);
  EXPECT_THAT(outcome.err, EndsWith(fmt::format(
                               "1 file(s) could not be synced and stay only in {}: film.mkv\n{}",
                               files, kRevoked)));
  EXPECT_EQ(std::filesystem::file_size(files / "docs/film.mkv"), kSize);
  expect_ended();
}

TEST_F(TemporaryMount, FilesWrittenUnderAReadOnlyKeyStay) {
  auto& running = mount({.access = "R"});
  write_file(files / "a", "ours");
  write_file(files / "new/b", "ours too");

  const auto outcome = interrupt(running);

  EXPECT_EQ(outcome.code, 1);
  EXPECT_THAT(outcome.err, HasSubstr("(temporary, read-only).\n"));
  // The new folder is not counted, and b is listed without it.
  EXPECT_THAT(outcome.err, HasSubstr(fmt::format("2 file(s) could not be synced and stay only in "
                                                 "{}: a, b\n",
                                                 files)));
  EXPECT_EQ(read_file(files / "a"), "ours");
  EXPECT_EQ(read_file(files / "new/b"), "ours too");
}

TEST_F(TemporaryMount, FileThatIsWrittenUntilTheDisconnectLosesNothing) {
  auto& running = mount();
  const auto log = must(platform::File::open(files / "log", platform::File::Mode::Write));
  std::string written;
  // Counts only bytes whose write succeeded, so written is exactly what the file must hold at the
  // end.
  const auto append = [&] {
    if (!log.write_at(written.size(), "x")) return false;
    written += 'x';
    return true;
  };
  running.signal(SIGINT);
  // Each poll writes a byte, so the file keeps changing while the mount is told to end. A failed
  // write stops the loop too, as the mount may already be gone.
  ASSERT_TRUE(eventually([&] { return !append() || running.err().contains(kUnmounting); }));

  running.signal(SIGINT);
  ASSERT_TRUE(eventually([&] { return !append(); }));

  // Which end it comes to depends on timing: after code 0 the service must have every byte,
  // otherwise the local file.
  const bool clean = running.wait().code == 0;
  EXPECT_EQ(clean ? service.content("/log") : read_file(files / "log"), written);
}

TEST_F(TemporaryMount, UnfitFolderIsRefusedBeforePairing) {
  write_file(files / ".hidden", "");
  const auto refusal = [&](const char* folder) {
    return machine.run({"mount", "ada.example", folder}).err;
  };

  EXPECT_EQ(refusal("files"), "error: files: not empty\n");
  EXPECT_EQ(refusal("files/.hidden"), "error: files/.hidden: not a directory\n");
  EXPECT_EQ(refusal("tmp"), "error: tmp: is the folder for temporary files\n");
  EXPECT_EQ(service.count(), 0);
}

TEST_F(TemporaryMount, FailedStartRevokesTheKeyAndRemovesItsState) {
  auto& starting = begin_pairing();
  // The folder passed the check before pairing, so its removal while the approval is awaited makes
  // the mounting itself fail, when a key has already been granted.
  std::filesystem::remove(files);
  machine.approve(starting);

  EXPECT_EQ(starting.wait().code, 1);
  EXPECT_THAT(starting.err(), HasSubstr(fmt::format("{}error: mount {}: ", kRevoked, files)));
  EXPECT_THAT(names_in(machine.temporary_folder()), IsEmpty());
  expect_ended();
}

TEST_F(TemporaryMount, StateFolderThatIsNotItsOwnIsLeftAlone) {
  auto& locked_out = begin_pairing();
  // The id is known while the pairing waits, so the test can create the state folder first and
  // hold its lock.
  const auto lock = must(platform::File::open(write_file(state_of(locked_out) / "lock", "")));
  must(lock.try_lock());
  machine.approve(locked_out);
  EXPECT_THAT(locked_out.wait().err, HasSubstr(fmt::format("error: {}: ", state_of(locked_out))));
  EXPECT_THAT(names_in(state_of(locked_out)), ElementsAre("lock"));

  auto& misled = begin_pairing();
  // Here the state path is a link to another folder, which must be neither used nor emptied.
  const auto target = write_file(machine.home() / "target/precious", "").parent_path();
  std::filesystem::create_directory_symlink(target, state_of(misled));
  machine.approve(misled);
  EXPECT_THAT(misled.wait().err, EndsWith(": not a folder of this user\n"));
  EXPECT_THAT(names_in(target), ElementsAre("precious"));

  expect_ended();
}

TEST_F(TemporaryMount, StateOfAnEarlierProcessWithTheSameIdIsMovedAside) {
  // $$ is the shell's id, and exec keeps it for the executable, so the folder made here has the
  // very name that the mount will want.
  auto& running = machine.start(in_shell(R"(mkdir -p tmp/vantorell-$$/staged/1 && exec "$@")",
                                         machine.command({"mount", "ada.example", "files"})));
  machine.approve(running);
  await_saying(running, "Mounted");

  EXPECT_EQ(interrupt(running).code, 0);
  const auto left = must(platform::list_folder(machine.temporary_folder()));
  ASSERT_THAT(left, testing::SizeIs(1));
  EXPECT_THAT(running.err(),
              HasSubstr(fmt::format("An earlier temp mount's data was moved to {}\n", left[0])));
  EXPECT_THAT(names_in(left[0] / "staged"), ElementsAre("1"));
}

TEST_F(TemporaryMount, NextOneSweepsAKilledOneButNotALivingOne) {
  const auto other = machine.folder("other");
  auto& living = machine.mount_temporarily(other);
  auto& killed = mount();
  killed.signal(SIGKILL);
  killed.wait();

  // SIGKILL left the dead mount in place on this same folder, so it has to be cleared before the
  // new one can start.
  auto& next = mount();

  EXPECT_FALSE(platform::path_exists(state_of(killed)));
  EXPECT_EQ(read_file(files / "docs/theirs.txt"), "theirs");
  ASSERT_TRUE(eventually([&] { return platform::path_exists(other / "docs/theirs.txt"); }));
  EXPECT_EQ(read_file(other / "docs/theirs.txt"), "theirs");
  EXPECT_EQ(interrupt(living).code, 0);
  EXPECT_EQ(interrupt(next).code, 0);
}

TEST_F(TemporaryMount, SweepKeepsWhatAKilledOneHadNotPushed) {
  auto& killed = mount();
  // Holding the upload makes sure that the change is still unsynced at the kill.
  const auto upload = service.hold(route::kUpload);
  write_file(files / "ours.txt", "ours");
  ASSERT_TRUE(upload.await());
  killed.signal(SIGKILL);
  killed.wait();

  // The sweep puts ours.txt back into files, and the folder is then refused as not empty. So this
  // run ends by itself, with both messages.
  const auto next = machine.run({"mount", "ada.example", "files"});

  EXPECT_EQ(next.err, fmt::format("a crashed temp mount left 1 unsynced change(s); their data is "
                                  "kept in {}\nerror: files: not empty\n",
                                  state_of(killed)));
  EXPECT_EQ(read_file(files / "ours.txt"), "ours");
  EXPECT_THAT(machine.mounts(), IsEmpty());
}

}  // namespace
}  // namespace support
