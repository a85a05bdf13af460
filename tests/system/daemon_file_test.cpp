/*
 * Sends the commands for single files and folders (pin, unpin, versions, restore) to a running
 * daemon and compares its replies. The fixture puts a file with two versions on the service, and
 * each test mounts it before its first request. Effects are checked on both sides, in the mounted
 * files and in the service's request counts and contents. Where an effect can come after the
 * reply, the check polls.
 */
#include "system/daemon_fixture.h"

namespace support {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

// One reply covers a newer version on the service, a local change not sent, and a file that the
// service does not have yet.
constexpr std::string_view kChanged =
    "error: the file changed meanwhile (or is not uploaded yet); retry";

/// A file with one earlier version.
class FileRequest : public DaemonFixture {
 protected:
  FileRequest() {
    service.put("/docs/a.txt", "first");
    service.put("/docs/a.txt", "second");
    version = service.versions("/docs/a.txt").at(0).id;
  }

  const Path files = machine.home() / "files";
  const std::string file = files / "docs/a.txt";
  std::string version;
};

TEST_F(FileRequest, PinnedFolderIsDownloadedAndStaysEvenInModeOff) {
  mount_with("docs/a.txt", "off");
  const std::string docs = files / "docs";

  EXPECT_EQ(reply({"pin", docs}), "pinned " + docs);
  ASSERT_TRUE(eventually([&] { return service.count(route::kDownload) == 1; }));
  EXPECT_EQ(read_file(file), "second");
  EXPECT_EQ(reply({"unpin", file}),
            "unpinned " + file + "; still pinned through an enclosing folder");
  EXPECT_EQ(read_file(file), "second");
  // Still the one download: the folder's pin keeps the data, although mode off would drop it once
  // the file is closed.
  EXPECT_EQ(service.count(route::kDownload), 1);

  EXPECT_EQ(reply({"unpin", docs}), "unpinned " + docs);
  // Without a pin the data goes once the file is closed, so a later read has to download again.
  EXPECT_TRUE(eventually(
      [&] { return read_file(file) == "second" && service.count(route::kDownload) > 1; }));
}

TEST_F(FileRequest, EarlierVersionIsListedAndRestoredAsACopyOrInPlace) {
  mount_with("docs/a.txt");
  EXPECT_EQ(read_file(file), "second");
  // The third field is the size: `first` has 5 bytes.
  EXPECT_THAT(reply({"versions", file}), MatchesRegex(version + "\t[^\t]+\t5\t[^\t]+"));

  EXPECT_EQ(reply({"restore", "--as-copy", file, version}), "restored " + version + " as a copy");
  EXPECT_TRUE(eventually([&] { return names_in(files / "docs").size() == 2; }));
  EXPECT_EQ(service.content("/docs/a.txt"), "second");

  EXPECT_EQ(reply({"restore", file, version}), "restored " + version + " into " + file);
  // A read that fails here counts as not yet restored.
  EXPECT_TRUE(eventually([&] { return platform::read_file(file).value_or("") == "first"; }));
}

TEST_F(FileRequest, RestoreNeverOverwritesWhatItsUserHasNotSeenOrSent) {
  service.put("/theirs.txt", "first");
  service.put("/theirs.txt", "second");
  const auto their_version = service.versions("/theirs.txt").at(0).id;
  mount_with("docs/a.txt");
  ASSERT_TRUE(eventually([&] { return platform::path_exists(files / "theirs.txt"); }));
  // Pausing keeps the two local writes below unsent, which the refusals rely on.
  machine.output_of({"pause", "1"});

  service.put("/theirs.txt", "third");
  write_file(file, "ours");
  write_file(files / "new.txt", "new");
  ASSERT_TRUE(reaches_state("paused, 2 unsynced (0 failed)"));
  // Counted from the first write, and journalled once nothing is being saved.
  ASSERT_TRUE(eventually([&] {
    return reply({"unmount", "1"}).starts_with("error: 2 local change(s) not synced yet");
  }));

  EXPECT_EQ(reply({"restore", files / "theirs.txt", their_version}), kChanged);
  EXPECT_EQ(reply({"restore", file, version}), kChanged);
  EXPECT_EQ(reply({"versions", files / "new.txt"}), kChanged);
}

TEST_F(FileRequest, RefusalsSayWhatIsWrongWithThePath) {
  // Access `R` makes the mount read-only, which the last case needs.
  machine.login({.access = "R"});
  mount_with("docs/a.txt");
  // Shares the prefix `files` with the mount, so a plain string comparison would take it for a
  // path inside.
  const Path beside = machine.folder("files2");
  service.fail(route::kVersions, 404);

  const std::pair<Arguments, std::string> cases[] = {
      {{"pin", beside}, "{} is not inside a vantorell mount"},
      {{"versions", beside},
       "{} is not inside a persistent vantorell mount; versions: use a persistent mount or the "
       "web Files app"},
      {{"pin", files}, "pin a path inside the mount; `--mode pinned` pins all of it"},
      {{"versions", files}, "{} is not a file in a vantorell mount"},
      {{"versions", files / "docs"}, "{} is not a file in a vantorell mount"},
      {{"versions", file}, "{}: not found"},
      {{"restore", file, version}, "read-only mount"},
  };
  for (const auto& [arguments, text] : cases) {
    EXPECT_EQ(reply(arguments), "error: " + fmt::format(fmt::runtime(text), arguments[1]));
  }

  // The command line never sends these.
  const auto pin = [&](const Path& path) {
    return answer_to(fmt::format("TOKEN\n[\"pin\",\"{}\"]\n", path));
  };
  // Begins with the mount's path, but its two `..` lead to `files2` beside it.
  EXPECT_THAT(pin(files / "docs/../../files2"), HasSubstr("files2: unsupported path"));
  EXPECT_THAT(pin(files / "docs/A.txt"), HasSubstr("A.txt: no such file"));
}

TEST_F(FileRequest, WaitForTheServiceHoldsUpNeitherOtherRequestsNorTheShutdown) {
  mount_with("docs/a.txt");
  const auto listing = service.hold(route::kVersions);
  Child& waiting = machine.start(machine.command({"versions", file}));
  // Once the service holds the request, the command is surely still waiting when the unmount and
  // the shutdown come.
  ASSERT_TRUE(listing.await());

  EXPECT_EQ(reply({"unmount", "--discard", "1"}), "unmounted 1");
  machine.stop_daemon();
  EXPECT_THAT(waiting.wait().err, StartsWith("error: "));
}

}  // namespace
}  // namespace support
