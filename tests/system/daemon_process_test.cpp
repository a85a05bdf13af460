/*
 * Checks the daemon as a process: how it starts, answers its clients, stops on a signal, and
 * recovers after SIGKILL. Commands start a daemon when none is running, so the first command after
 * a stop or a kill is also the restart. Tests that need the exit code or the error output run the
 * daemon in the foreground and look at them once it has ended. The kill tests then compare the
 * service's tree, request counts and earlier versions, which show whether anything was lost or
 * sent twice.
 */
#include <list>

#include "system/daemon_fixture.h"

namespace support {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

using DaemonProcess = DaemonFixture;

TEST_F(DaemonProcess, ClientsThatComeAtOnceShareOneDaemon) {
  // A list builds each child in place and never moves it. All six are started before the first is
  // waited for, so they compete to start the daemon.
  std::list<Child> clients;
  for (int count = 0; count < 6; ++count) clients.emplace_back(machine.command({"status"}));
  for (Child& client : clients) {
    const Outcome outcome = client.wait();
    EXPECT_EQ(outcome.out, "no mounts\n") << outcome.err;
  }

  const int daemon = machine.daemon_id();
  EXPECT_EQ(reply({"daemon"}), "error: a vantorell daemon is already running");
  EXPECT_EQ(reply({"status"}), "no mounts");
  // The refused second daemon has not taken the place of the first.
  EXPECT_EQ(machine.daemon_id(), daemon);
}

TEST_F(DaemonProcess, BadClientsGetTheirAnswerAndHoldNobodyUp) {
  Child& daemon = start_daemon_in_foreground();
  // Stays connected without a request until the test ends. The requests below must be answered
  // meanwhile, and the daemon must still stop with code 0.
  const auto silent_after_token = client_that_sent("TOKEN\n");
  client_that_sent("TOKEN\n");  // This one is gone before its answer.

  const std::string status = R"({"cmd":"status"})";
  const std::string no_mounts = "{\"Ok\":\"no mounts\"}\n";
  // A client with no token or a wrong one gets no answer at all, and only the daemon's own output
  // tells why. An error is sent back only after the right token.
  EXPECT_EQ(answer_to(""), "");
  EXPECT_EQ(answer_to(std::string(32, '0') + "\n" + status + "\n"), "");
  // The byte 0xFF occurs in no valid UTF-8 text.
  EXPECT_EQ(answer_to("TOKEN\n\xff\n"), "");
  EXPECT_THAT(answer_to("TOKEN\n{}\n"), StartsWith(R"({"Err":"bad request: missing field `cmd`)"));
  // Nesting this deep could exhaust the stack of a recursive parser, so it has to come back as an
  // ordinary bad request.
  EXPECT_THAT(answer_to("TOKEN\n" + std::string(100'000, '[') + "\n"), HasSubstr("bad request: "));
  // A long line is accepted, and the second line gets no answer: one connection carries one
  // request.
  EXPECT_EQ(answer_to("TOKEN\n" + std::string(100'000, ' ') + status + "\n{}\n"), no_mounts);

  daemon.signal(SIGTERM);
  const Outcome outcome = daemon.wait();
  EXPECT_EQ(outcome.code, 0);
  EXPECT_THAT(outcome.err, HasSubstr("accept: client sent no token"));
  EXPECT_THAT(outcome.err, HasSubstr("accept: client: wrong token"));
}

TEST_F(DaemonProcess, BrokenMountsFileIsReportedAndLeftAlone) {
  const std::string broken = "[[mounts]]\nid = '1'\n";
  write_file(config_file, broken);

  // The daemon refuses to start instead of going on with an empty list, which a later save could
  // write over the user's file.
  EXPECT_THAT(reply({"daemon"}), StartsWith("error: decode: mounts.toml: missing field `account`"));
  EXPECT_EQ(read_file(config_file), broken);
  EXPECT_FALSE(platform::path_exists(pipe_file));
}

TEST_F(DaemonProcess, EverySignalLeadsToAnOrderlyStopEvenDuringTheStartUp) {
  // Gives each daemon below a mount to bring up, so that the signal can arrive in the middle of
  // that.
  machine.mount();
  machine.stop_daemon();

  const Path lock_file = machine.cache_folder() / "run/daemon.lock";
  for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
    // A lock file left from the round before would end the wait below at once, and the signal
    // could come too early.
    must(platform::remove_file(lock_file));
    Child& daemon = machine.start(machine.command({"daemon"}));
    ASSERT_TRUE(eventually([&] { return platform::path_exists(lock_file); }));
    daemon.signal(signal);

    EXPECT_EQ(daemon.wait().code, 0) << daemon.err();
    EXPECT_THAT(machine.mounts(), IsEmpty());
    EXPECT_FALSE(platform::path_exists(pipe_file));
  }
}

TEST_F(DaemonProcess, ShutdownFinishesTheUploadInFlightAndJournalsTheRest) {
  service.put("/old.txt", "old");
  Child& daemon = start_daemon_in_foreground();
  const Path files = mount_with("old.txt");
  auto upload = service.hold(route::kUpload);
  write_file(files / "first.txt", "in flight");
  ASSERT_TRUE(upload.await());
  // Connected before the signal, with its request still to come. The shutdown must close this
  // connection without an answer.
  const auto late_client = client_that_sent("TOKEN\n");

  daemon.signal(SIGTERM);
  // No request may start anything now, since nobody would stop it.
  EXPECT_EQ(must(vantorell::transport::read_line(late_client, {})), "");
  // The pipe is gone, but the held upload keeps the daemon alive with its folder in use. The
  // changes have to be made before the release, after which it may exit at any moment.
  EXPECT_TRUE(eventually([&] { return !platform::path_exists(pipe_file); }));
  write_file(files / "second.txt", "last moment");
  must(platform::remove_file(files / "old.txt"));
  upload.release();

  EXPECT_EQ(daemon.wait().code, 0) << daemon.err();
  EXPECT_EQ(service.content("/first.txt"), "in flight");
  EXPECT_THAT(machine.mounts(), IsEmpty());

  // Starts the next daemon, which sends what the last one only journalled. The expected tree has
  // no "old.txt", so the removal must arrive too.
  machine.output_of({"status"});
  EXPECT_TRUE(service_reaches({{"first.txt", "in flight"}, {"second.txt", "last moment"}}));
}

TEST_F(DaemonProcess, ChangesPendingAtAKillAreUploadedAfterTheRestart) {
  service.put("/edited.txt", "before");
  service.put("/untouched.txt", "same");
  const Path files = mount_with("edited.txt");
  machine.output_of({"pause", "1"});
  write_file(files / "docs/journalled.txt", "journalled");
  // The two are the folder "docs" and the file in it.
  ASSERT_TRUE(reaches_state("paused, 2 unsynced (0 failed)"));
  // Nothing waits for these two writes to be journalled before the kill, so the restart may have
  // to find them on disk.
  write_file(files / "edited.txt", "after");
  write_file(files / "docs/fresh.txt", "only on disk");

  machine.stop_daemon(SIGKILL);
  EXPECT_EQ(reply({"resume", "1"}), "resumed 1");

  EXPECT_TRUE(service_reaches({{"docs/", ""},
                               {"docs/fresh.txt", "only on disk"},
                               {"docs/journalled.txt", "journalled"},
                               {"edited.txt", "after"},
                               {"untouched.txt", "same"}}));
  EXPECT_EQ(read_file(files / "untouched.txt"), "same");
  // The killed daemon's mount has been replaced, not covered by a second one.
  EXPECT_EQ(machine.mounts(), std::vector{files});
}

TEST_F(DaemonProcess, ACopyCutByAKillAndFinishedSendsNoFileTwice) {
  service.put("/old.txt", "old");
  const Path files = mount_with("old.txt");
  const Path source = machine.folder("source");
  Tree expected = {{"old.txt", "old"}};
  constexpr int kFolders = 8;
  for (int folder = 0; folder < kFolders; ++folder) expected[fmt::format("d{}/", folder)] = "";
  // 400 files over 8 folders make 50 in each. File 9, for example, becomes "d1/f009.txt", as 9 % 8
  // is 1.
  for (int file = 0; file < 400; ++file) {
    const auto name = fmt::format("d{}/f{:03}.txt", file % kFolders, file);
    expected[name] = fmt::format("file {}\n", file);
    write_file(source / name, expected[name]);
  }
  const auto copy = [&](Arguments arguments) {
    arguments.insert(arguments.begin(), "cp");
    arguments.push_back(files);
    const Outcome outcome = run(Command{.arguments = arguments, .folder = source});
    EXPECT_EQ(outcome.code, 0) << outcome.err;
  };

  // Half of the folders, 200 files, so that plenty are left to send when 50 uploads have been
  // counted.
  copy({"-r", "d0", "d1", "d2", "d3"});
  // The kill comes while an upload is under way, with others acknowledged or journalled.
  ASSERT_TRUE(eventually([&] { return service.count(route::kUpload) >= 50; }));
  const auto upload = service.hold(route::kUpload);
  ASSERT_TRUE(upload.await());
  machine.stop_daemon(SIGKILL);
  EXPECT_THAT(state(), StartsWith("mounted"));
  // With -n, cp leaves existing files alone. The second run adds what is missing and rewrites
  // nothing, so a file sent twice would be the daemon's doing.
  copy({"-rn", "."});

  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");
  EXPECT_EQ(service.tree(), expected);
  // Replacing a file leaves an earlier version at the service. None here, together with the exact
  // tree above, means that no file was replaced or doubled.
  std::vector<std::string> earlier_versions;
  for (const auto& version : service.all_versions()) earlier_versions.push_back(version.content);
  EXPECT_THAT(earlier_versions, IsEmpty());
}

// The service has made the folder or the file, and the daemon dies before it hears so.
TEST_F(DaemonProcess, WhatTheServiceMadeJustBeforeAKillIsMadeOnce) {
  service.put("/old.txt", "old");
  const Path files = mount_with("old.txt");
  kill_before_the_answer(route::kMkdir, [&] { std::filesystem::create_directory(files / "docs"); });
  EXPECT_THAT(state(), StartsWith("mounted"));
  // Written into a folder whose creation was never confirmed to the daemon. It must end up in the
  // folder that the service already has.
  write_file(files / "docs/inside.txt", "inside");
  ASSERT_TRUE(service_reaches({{"docs/", ""}, {"docs/inside.txt", "inside"}, {"old.txt", "old"}}));

  kill_before_the_answer(route::kUpload, [&] { write_file(files / "new.txt", "new"); });
  EXPECT_THAT(state(), StartsWith("mounted"));
  // The state may still list unsynced changes at first. The bare "mounted" means that the lost
  // upload has been settled.
  EXPECT_TRUE(reaches_state("mounted"));

  EXPECT_EQ(
      service.tree(),
      (Tree{{"docs/", ""}, {"docs/inside.txt", "inside"}, {"new.txt", "new"}, {"old.txt", "old"}}));
  EXPECT_EQ(service.count(route::kMkdir), 1U);
  // One for "inside.txt" and one for "new.txt", whose upload was not repeated after the kill.
  EXPECT_EQ(service.count(route::kUpload), 2U);
  EXPECT_EQ(names_in(files), (std::set<std::string>{"docs", "new.txt", "old.txt"}));
}

TEST_F(DaemonProcess, MountLeftByAKilledDaemonDefeatsNoCommand) {
  service.put("/docs/a.txt", "a");
  const Path files = mount_with("docs/a.txt");
  const std::string file = files / "docs/a.txt";

  // The order matters: the last command ends the mount that the others need.
  const std::pair<Arguments, std::string> cases[] = {
      {{"versions", file}, "no earlier versions"},
      {{"pin", file}, "pinned " + file},
      {{"mount", "--persist", identity, files}, fmt::format("error: {} is already mount 1", files)},
      {{"unmount", "--discard", files}, "unmounted 1"},
  };
  for (const auto& [arguments, expected] : cases) {
    // Killed before each command, so that every one of them is the first to meet the dead mount.
    machine.stop_daemon(SIGKILL);
    EXPECT_EQ(reply(arguments), expected);
  }
  EXPECT_THAT(machine.mounts(), IsEmpty());
}

TEST_F(DaemonProcess, FilesLeftInStagingAreKeptAndReported) {
  const Path staging = machine.cache_folder() / "staging/1";
  machine.mount();
  machine.stop_daemon();
  // Files wait in a folder for each process, named by its id. This one holds a file and is kept,
  // while the empty "2" is removed at the start.
  const Path earlier = write_file(staging / "1/left.txt", "left").parent_path();
  must(platform::create_private_folders(staging / "2"));

  Child& daemon = start_daemon_in_foreground();
  EXPECT_EQ(state(), fmt::format("mounted, files not uploaded kept in {}", earlier));
  EXPECT_EQ(names_in(staging), std::set<std::string>{"1"});

  // Placed in the running daemon's own folder, as a file that was never uploaded. The stop keeps
  // it, names the folder and ends with code 1.
  const Path ours = write_file(staging / std::to_string(daemon.id()) / "new.txt", "new");
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait().code, 1);
  EXPECT_THAT(daemon.err(),
              HasSubstr(fmt::format("staging kept, files not uploaded: {} (", ours.parent_path())));
  EXPECT_EQ(read_file(ours), "new");
}

}  // namespace
}  // namespace support
