/*
 * Drives a daemon through its commands, and in one test through raw requests, to follow a
 * persistent mount from its creation through restarts to its removal. The fixture supplies a
 * `machine`, whose folders and daemon the tests control, and a `service` that plays the remote
 * side. A test prepares both, runs commands, then compares the answers with the mount's folder,
 * the cache folder, the mounts file and the service's tree and request counts. The daemon goes on
 * working after a command has answered, so results that take time are polled for instead of being
 * checked once.
 */
#include "base/units.h"
#include "system/daemon_fixture.h"

namespace support {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

using Names = std::set<std::string>;

class PersistentMount : public DaemonFixture {
 protected:
  // Taken before and after the refused mounts, to show that none of them left a root registered.
  Names registered_roots() const {
    return names_in(machine.home() / ".local/share/vantorell/sync-roots");
  }
};

TEST_F(PersistentMount, ModeOffDropsContentOnceItIsClosed) {
  service.put("/a.txt", "a");
  machine.login();
  const Path files = machine.folder("files");

  // The folder is given relative to the command's working folder, and the answer names it in full.
  EXPECT_EQ(reply({"mount", "--persist", identity, "files"}),
            fmt::format("mounted {} at {} (id 1)", identity, files));
  EXPECT_EQ(reply({"status"}), fmt::format("1\toff\t{}\t{}\tmounted", identity, files));
  ASSERT_TRUE(eventually([&] { return platform::path_exists(files / "a.txt"); }));
  // Each poll reads the file anew. Had the content of the first read been kept, the later reads
  // would need no download, and the count would stay at 1 until the poll gave up.
  EXPECT_TRUE(eventually(
      [&] { return read_file(files / "a.txt") == "a" && service.count(route::kDownload) > 1; }));
}

TEST_F(PersistentMount, ModeOnDemandKeepsWhatWasReadAcrossRestarts) {
  service.put("/read.txt", "read");
  service.put("/unread.txt", "unread");
  const Path files = mount_with("read.txt", "on-demand");
  EXPECT_EQ(read_file(files / "read.txt"), "read");

  // No daemon runs during the next two reads. What was read before is still in the folder, while
  // the other file has nobody to fetch it, so its read fails.
  machine.stop_daemon();
  EXPECT_EQ(read_file(files / "read.txt"), "read");
  EXPECT_FALSE(platform::read_file(files / "unread.txt"));

  EXPECT_EQ(state(), "mounted");
  EXPECT_EQ(read_file(files / "read.txt"), "read");
  // One download across both daemons: the second one did not fetch the content again.
  EXPECT_EQ(service.count(route::kDownload), 1);
}

TEST_F(PersistentMount, ModePinnedDownloadsEverythingUnasked) {
  service.put("/docs/a.txt", "a");
  const Path files = machine.mount("pinned");

  // Nothing has read the file yet, so the mount fetched it by itself. The count is still 1 at the
  // end, so the read below cost no second download.
  ASSERT_TRUE(eventually([&] { return service.count(route::kDownload) == 1; }));
  EXPECT_EQ(read_file(files / "docs/a.txt"), "a");
  EXPECT_EQ(reply({"unpin", files / "docs"}),
            "error: this mount is `pinned`: all of it stays cached");
  EXPECT_EQ(service.count(route::kDownload), 1);
}

TEST_F(PersistentMount, MountingAFolderAgainCopiesOnlyWhatDiffers) {
  const auto large = noise(1'000'000);
  service.put("/docs/same.bin", large);
  // This content and the one that replaces it, ending in 1 and in 2, are both 1,000,001 bytes
  // long, so their size cannot tell them apart.
  service.put("/docs/edited.bin", large + "1");
  const Path files = mount_with("docs/same.bin");
  // Reading brings the content into the folder, where the second mount finds it after the first
  // has ended.
  for (const auto* name : {"same.bin", "edited.bin"}) read_file(files / "docs" / name);
  ASSERT_EQ(unmount_when_quiet("1"), "unmounted 1");
  service.put("/docs/edited.bin", large + "2");

  machine.mount("pinned");
  ASSERT_TRUE(eventually([&] { return service.count(route::kUpload) > 0; }));
  ASSERT_EQ(unmount_when_quiet("1"), "unmounted 1");

  const auto tree = service.tree("/docs");
  // The two files and one conflict copy. An entry more would mean that same.bin was copied too,
  // although its content is equal on both sides.
  ASSERT_EQ(tree.size(), 3);
  // A space sorts before a dot, so the copy's name comes ahead of "edited.bin".
  EXPECT_THAT(tree.begin()->first, HasSubstr("edited (conflict "));
  // Comparing inside EXPECT_TRUE keeps a failure from printing a megabyte of noise.
  EXPECT_TRUE(tree.begin()->second == large + "1");
  EXPECT_TRUE(tree.at("edited.bin") == large + "2");
}

TEST_F(PersistentMount, RefusedMountLeavesNothingBehind) {
  service.put("/docs/a.txt", "a");
  const Path files = machine.mount("on-demand", "outer/files");
  // The folder must exist before it can serve below as a mountpoint nested in this mount.
  ASSERT_TRUE(eventually([&] { return platform::path_exists(files / "docs"); }));
  const auto saved = read_file(config_file);
  const auto roots = registered_roots();

  // Sends the request straight to the daemon, so that the daemon's own checks answer and not those
  // of the command line.
  const auto refusal = [&](const std::string& account, const Path& folder, const char* mode) {
    return answer_to(
        fmt::format("TOKEN\n[\"mount\",\"{}\",\"{}\",\"{}\"]\n", account, folder, mode));
  };
  const Path other = machine.folder("other");
  EXPECT_THAT(refusal(identity, "files", "Off"),
              HasSubstr("unknown mode Off (off | on-demand | pinned)"));
  EXPECT_THAT(refusal(identity, "files", "off"), HasSubstr("mountpoint files must be absolute"));
  // Appending an empty name adds a trailing slash, and the folder must still be recognised as the
  // one in use.
  EXPECT_THAT(refusal(identity, files / "", "off"), HasSubstr("files/ is already mount 1"));
  EXPECT_THAT(refusal("bob.example", other, "off"),
              HasSubstr("bob.example is not logged in; run `vantorell login bob.example`"));
  EXPECT_THAT(refusal(identity, other / "missing", "off"), StartsWith(R"({"Err":"mount )"));
  EXPECT_THAT(refusal(identity, machine.home() / ".config", "off"), HasSubstr("its own files"));
  // Nesting is refused both ways, for a folder inside the mount and for one that contains it. The
  // mount sits at "outer/files" so that its parent is a folder of its own.
  for (const Path& nested : {files / "docs", files.parent_path()}) {
    EXPECT_THAT(reply({"mount", "--persist", identity, nested}),
                AllOf(StartsWith(fmt::format("error: mount {}: ", nested)), HasSubstr(files)));
  }

  EXPECT_EQ(read_file(config_file), saved);
  EXPECT_EQ(registered_roots(), roots);
  // No refused attempt left a state folder beside that of mount 1.
  EXPECT_EQ(names_in(machine.cache_folder()), (Names{"1", "run"}));
  EXPECT_EQ(read_file(files / "docs/a.txt"), "a");
}

TEST_F(PersistentMount, RootThatNobodyOwnsDoesNotBlockItsFolder) {
  const Path files = machine.mount();
  machine.stop_daemon();
  // Without the file no mount is listed, yet the folder was mounted before. It can be mounted
  // again, under a new id.
  must(platform::remove_file(config_file));
  EXPECT_THAT(reply({"mount", "--persist", identity, files}), HasSubstr("(id 2)"));

  const Path other = machine.folder("other");
  Child& temporary = machine.mount_temporarily(other);
  EXPECT_THAT(reply({"mount", "--persist", identity, other}), StartsWith("error: mount "));
  // SIGKILL gives the process no chance to clean up. Waiting for its end matters, since its mount
  // blocks the folder for as long as it lives, as the refusal above shows.
  temporary.signal(SIGKILL);
  temporary.wait();
  EXPECT_THAT(reply({"mount", "--persist", identity, other}), HasSubstr("(id 3)"));
}

TEST_F(PersistentMount, AnIdIsNotGivenOutWhileItsStagingFolderHoldsFiles) {
  // Put there before the first mount, which would otherwise be given id 1.
  const Path left = write_file(machine.cache_folder() / "staging/1/4242/left.txt", "left");
  machine.login();

  EXPECT_THAT(reply({"mount", "--persist", identity, machine.folder("files")}),
              HasSubstr("(id 2)"));
  EXPECT_EQ(state(), "mounted");
  EXPECT_EQ(read_file(left), "left");
}

TEST_F(PersistentMount, PauseLastsUntilResumeAndUnmountWaitsForTheChanges) {
  const Path files = machine.mount();
  // Ids are matched as written, so "01" is not mount 1.
  EXPECT_EQ(reply({"pause", "01"}), "error: no mount 01");
  EXPECT_EQ(reply({"pause", "1"}), "paused 1");
  write_file(files / "a.txt", "a");
  // The pause has to outlive the daemon: the next one must come up paused, with the change still
  // waiting.
  machine.stop_daemon();

  EXPECT_EQ(state(), "paused, 1 unsynced (0 failed)");
  // Polled, because the refusal can at first give another reason, such as files still being saved.
  EXPECT_TRUE(eventually([&] {
    return reply({"unmount", "1"}) ==
           "error: 1 local change(s) not synced yet; retry once synced, or pass --discard to drop "
           "them";
  }));
  EXPECT_THAT(service.tree(), IsEmpty());

  EXPECT_EQ(reply({"resume", "1"}), "resumed 1");
  // A mount can also be named by its folder, here relative and with a trailing slash. The local
  // file stays, while the entry in the mounts file and the state folder go.
  EXPECT_EQ(unmount_when_quiet("./files/"), "unmounted 1");
  EXPECT_EQ(service.tree(), (Tree{{"a.txt", "a"}}));
  EXPECT_EQ(read_file(files / "a.txt"), "a");
  EXPECT_EQ(read_file(config_file), "mounts = []\n");
  EXPECT_EQ(names_in(machine.cache_folder()), Names{"run"});
  EXPECT_THAT(machine.mounts(), IsEmpty());
  EXPECT_EQ(reply({"unmount", "1"}),
            "error: no mount 1 (a temporary mount ends with Ctrl-C in its terminal)");
}

TEST_F(PersistentMount, UploadInFlightHoldsUpNeitherPauseNorTheRefusalToUnmount) {
  const Path files = machine.mount();
  auto upload = service.hold(route::kUpload);
  write_file(files / "a.txt", "a");
  // From here until the release the upload has reached the service but has no answer.
  ASSERT_TRUE(upload.await());

  EXPECT_EQ(reply({"unmount", "1"}),
            "error: uploads in flight or files still being saved; retry in a few seconds, or pass "
            "--discard");
  // If any of these waited for the upload, the test would hang, since the release comes only
  // afterwards. The last one is a resume, so the second file can go out.
  for (const char* command : {"pause", "resume", "pause", "resume"}) {
    machine.output_of({command, "1"});
  }
  upload.release();

  write_file(files / "b.txt", "b");
  EXPECT_TRUE(service_reaches({{"a.txt", "a"}, {"b.txt", "b"}}));
}

TEST_F(PersistentMount, MountThatCannotStartSaysWhyAndGuardsItsChanges) {
  const Path files = machine.mount();
  machine.output_of({"pause", "1"});
  write_file(files / "a.txt", "a");
  machine.stop_daemon();
  // The mount stays listed but cannot start, and its unsent change is known only from its state
  // folder.
  must(platform::remove_tree(machine.config_folder() / "credentials"));

  EXPECT_EQ(state(),
            fmt::format("not mounted: {0} is not logged in; run `vantorell login {0}`", identity));
  EXPECT_EQ(reply({"pin", files / "a.txt"}), "error: mount 1 is not mounted");
  EXPECT_THAT(reply({"unmount", "1"}), StartsWith("error: 1 local change(s) not synced yet"));
  // Noise is no SQLite database. A journal that cannot be read refuses the unmount just as a
  // pending change does, and only `--discard` gets past both.
  write_file(machine.cache_folder() / "1/meta.sqlite", noise(8192));
  EXPECT_THAT(reply({"unmount", "1"}), StartsWith("error: cannot read the sync journal: "));

  EXPECT_EQ(reply({"unmount", "--discard", "1"}), "unmounted 1");
  EXPECT_EQ(reply({"status"}), "no mounts");
  EXPECT_EQ(names_in(machine.cache_folder()), Names{"run"});
}

TEST_F(PersistentMount, DiscardingUnmountsFromInsideTheFolderWhateverIsPending) {
  service.put("/docs/a.txt", "a");
  const Path files = mount_with("docs/a.txt");
  machine.output_of({"pause", "1"});
  write_file(files / "new.txt", "new");

  // The command runs in "docs", inside the mount that it ends, and ".." leads it to the mount's
  // root.
  auto unmount = machine.command({"unmount", "--discard", ".."});
  unmount.folder = files / "docs";
  EXPECT_EQ(run(unmount).out, "unmounted 1\n");
  EXPECT_EQ(names_in(machine.cache_folder()), Names{"run"});
  // The new file was written during the pause and then dropped, so it never reached the service.
  EXPECT_EQ(service.tree(), (Tree{{"docs/", ""}, {"docs/a.txt", "a"}}));
}

TEST_F(PersistentMount, StateThatIsNotKnownToBeSyncedAfterTheStopIsKept) {
  const Path state_folder = machine.cache_folder() / "1";
  machine.mount();
  // The running mount keeps its database and finds nothing to sync. The last look finds this one.
  must(platform::rename_path(state_folder, machine.home() / "moved"));
  write_file(state_folder / "meta.sqlite", noise(8192));

  EXPECT_EQ(unmount_when_quiet("1"),
            fmt::format("unmounted 1; unsynced changes kept in {}", state_folder));
  // The kept folder still holds id 1, so the same mountpoint gets id 2 and the old state is not
  // touched.
  machine.mount();
  EXPECT_THAT(reply({"status"}), StartsWith("2\t"));
  EXPECT_EQ(read_file(state_folder / "meta.sqlite"), noise(8192));
}

TEST_F(PersistentMount, BadIdInTheFileLeadsNowhere) {
  // Joined to the cache folder, the id "../other" would lead to this file's folder, which
  // discarding the mount must not delete.
  const Path bystander = write_file(machine.cache_folder() / "../other/kept.txt", "kept");
  write_file(config_file,
             "mounts = [{id = '../other', account = 'a', mountpoint = '/m', mode = 'off'}]");

  EXPECT_EQ(state(), R"(not mounted: bad mount id "../other" in mounts.toml)");
  EXPECT_THAT(reply({"unmount", "--discard", "/m"}),
              StartsWith("unmounted ../other; warning: sync root not unregistered: "));
  EXPECT_EQ(read_file(bystander), "kept");
}

TEST_F(PersistentMount, FileThatCannotBeSavedIsAWarning) {
  machine.mount();
  // A folder now has the name of the mounts file with ".tmp" added, which makes saving fail. The
  // pause takes effect all the same, and only the warning tells of the failure.
  must(platform::create_private_folders(Path(config_file) += ".tmp"));

  EXPECT_THAT(reply({"pause", "1"}), StartsWith("paused 1; warning: mounts.toml not saved: I/O: "));
  EXPECT_EQ(state(), "paused");
}

TEST_F(PersistentMount, StatusTellsAllThatIsHeldBack) {
  service.configure({.max_file_size = 100, .quota = 10});
  const auto key = machine.login();
  const Path files = machine.mount();
  machine.stop_daemon();
  // Changed while no daemon runs. Asking for the state starts one that reads the new settings.
  write_file(config_file, read_file(config_file) + "ignore = ['*.log']\nmax_file_size_mb = 1\n");
  ASSERT_EQ(state(), "mounted");

  write_file(files / "ignored.log", "x");
  // Over our limit of 1 MB. The next file, at 101 bytes, is over the service's limit of 100, and
  // both count as too large. The 11 bytes after that pass the size limit but not the quota of 10.
  write_file(files / "too large for us", noise(base::kMiB + 1));
  write_file(files / "too large for the service", noise(101));
  write_file(files / "over the quota", noise(11));
  const std::string kept = ", 2 not synced: too large, 1 quota exceeded, 1 ignored (kept local)";
  ASSERT_TRUE(reaches_state("mounted, 2 unsynced (2 failed)" + kept));

  // With the key revoked, the late file raises the unsynced count from 2 to 3 but not the failed
  // count: it waits for a new pairing.
  service.revoke(key.api_key);
  write_file(files / "late.txt", "x");
  EXPECT_TRUE(reaches_state("mounted, re-pair needed, 3 unsynced (2 failed)" + kept));
}

}  // namespace
}  // namespace support
