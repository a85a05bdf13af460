/*
 * Drives a mounted folder through ordinary file operations and checks three things: the tree on
 * disk, the entries of a test service, and how many requests reached each route. A typical test
 * puts files into the service, calls start(), edits through at(), lets the work run through with
 * sync(), and then compares. To catch a state halfway, tests stop and start syncing around
 * journal_all(), or hold an answer of the service until they release it. Restart tests disconnect,
 * change the files with no mount in between, and call restart(). Time is that of the fixture's
 * clock, so quiet periods pass by advancing it.
 */
#include <algorithm>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/units.h"
#include "fs_cfapi/mount_fixture.h"
#include "fs_cfapi/ns/holds.h"
#include "support/child.h"

namespace vantorell_desktop_fs_cfapi {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using testing::UnorderedElementsAre;
using vantorell_desktop_core::db::kChangeCapacity;
using vantorell_desktop_core::ignore::KeptCounts;

// A way in which a program replaces a file's content. Whatever steps it takes, `save` has to end
// with the given content under the given name, since the tests run the same expectations over each
// row.
struct WayOfSaving {
  const char* name;
  std::function<void(const Path& file, std::string_view content)> save;
};

// Only the first row writes into the existing file. The other three put a different file under the
// name, so the mount has to recognise from the name that the entry goes on. Failing that, they
// would look like a deletion and a creation.
const std::array kWaysOfSaving = {
    WayOfSaving{"InPlace", write_file},
    WayOfSaving{"RenameOver",
                [](const Path& file, std::string_view content) {
                  // write_file() returns the path that it wrote, which is the source of the
                  // rename. The content is complete under the ".new" name before the rename
                  // replaces the original in one step, so the name is never absent here, unlike in
                  // the two rows below.
                  fs::rename(write_file(file.string() + ".new", content), file);
                }},
    WayOfSaving{"DeleteAndWrite",
                [](const Path& file, std::string_view content) {
                  fs::remove(file);
                  write_file(file, content);
                }},
    WayOfSaving{"RenameAwayAndWrite",
                [](const Path& file, std::string_view content) {
                  // The old file lives on under ".old" until the new one is written, and goes only
                  // then. The mount therefore sees a rename, a creation and a removal, none of
                  // which may reach the service as such.
                  fs::rename(file, file.string() + ".old");
                  write_file(file, content);
                  fs::remove(file.string() + ".old");
                }},
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name when a
// case fails, rather than the bytes of the struct.
void PrintTo(const WayOfSaving& way, std::ostream* out) { *out << way.name; }

class Saving : public MountTest, public testing::WithParamInterface<WayOfSaving> {
 protected:
  void save(const Path& name, std::string_view content) { GetParam().save(at(name), content); }
};

// The empty prefix keeps the suite's name bare. As no name generator is given, the cases are
// numbered 0 to 3 in the order of the table.
INSTANTIATE_TEST_SUITE_P(, Saving, testing::ValuesIn(kWaysOfSaving));

// No trash and no patch request means that the removals and renames within a save stayed local. No
// download means that replacing a file which was never read does not fetch its old content first.
TEST_P(Saving, GivesOneReplacementOfTheSameEntry) {
  const auto id = service.put("/docs/a.txt", "first");
  start();
  // Each save is synced by itself, which is why two replacements are expected below. The second
  // save also starts from a file that the first one has already swapped for another.
  for (const auto* content : {"second", "third"}) {
    save("docs/a.txt", content);
    sync();
  }

  EXPECT_TRUE(both_have({{"docs/", ""}, {"docs/a.txt", "third"}}));
  EXPECT_EQ(service.id("/docs/a.txt"), id);
  EXPECT_EQ(service.count(route::kReplace), 2);
  EXPECT_EQ(service.count(route::kTrash) + service.count(route::kPatch), 0);
  EXPECT_TRUE(eventually([&] { return folder->in_sync("docs/a.txt"); }));
  EXPECT_EQ(service.count(route::kDownload), 0);
}

TEST_P(Saving, TheSameBytesAgainSendNothing) {
  service.put("/downloaded.txt", "first");
  start();
  // Reading brings the data of this file into the folder, while "sent.txt" gets its data from a
  // local write. The two cover both origins of content that a later save can repeat.
  EXPECT_EQ(read_file(at("downloaded.txt")), "first");
  write_file(at("sent.txt"), "ours");
  sync();
  // What tells the bytes that were downloaded or sent outlives the mount.
  folder->disconnect();
  folder->mounted().finish({});
  restart();

  save("downloaded.txt", "first");
  save("sent.txt", "ours");
  journal_all();
  EXPECT_TRUE(eventually([&] { return folder->in_sync("downloaded.txt"); }));
  EXPECT_TRUE(eventually([&] { return folder->in_sync("sent.txt"); }));
  // This puts the unchanged saves to the test: had either been taken for an edit, their new
  // content would have met a local change and left a conflict copy, which the exact comparison of
  // both trees would show.
  service.put("/downloaded.txt", "theirs");
  sync();
  EXPECT_TRUE(both_have({{"downloaded.txt", "theirs"}, {"sent.txt", "ours"}}));
  EXPECT_EQ(service.count(route::kReplace), 0);

  // Bytes that differ, though not in size, are an edit.
  save("sent.txt", "OURS");
  sync();
  EXPECT_EQ(service.content("/sent.txt"), "OURS");
  EXPECT_EQ(service.count(route::kReplace), 1);
}

TEST_P(Saving, NeverOverwritesAnEditThatArrivesDuringTheQuietPeriod) {
  service.put("/a.txt", "first");
  start();
  save("a.txt", "ours");
  // One second is half of the two-second quiet period, so our save is not journalled yet when
  // their edit arrives through the feed.
  clock.advance(1s);
  service.put("/a.txt", "theirs");
  follow_feed();
  sync();

  // The service's version keeps the name and ours moves to a conflict copy, so neither content is
  // lost and nothing of theirs is replaced.
  EXPECT_EQ(service.content("/a.txt"), "theirs");
  EXPECT_THAT(conflict_copies(), ElementsAre("ours"));
  EXPECT_TRUE(shows(service.tree()));
}

// What a program wrote again is nothing of ours to keep beside their edit.
TEST_P(Saving, TheSameBytesLetAnEditThatArrivesDuringTheQuietPeriodIn) {
  service.put("/a.txt", "first");
  start();
  follow_feed();  // The row has its stamp.
  ASSERT_EQ(read_file(at("a.txt")), "first");
  save("a.txt", "first");
  clock.advance(1s);
  service.put("/a.txt", "theirs");
  follow_feed();
  sync();

  EXPECT_THAT(conflict_copies(), IsEmpty());
  EXPECT_TRUE(both_have({{"a.txt", "theirs"}}));
  EXPECT_EQ(service.count(route::kReplace) + service.count(route::kUpload), 0);
}

TEST_P(Saving, KeepsItsNameWhenANamesakeArrivesDuringTheQuietPeriod) {
  const auto id = service.put("/a.txt", "first");
  start();
  save("a.txt", "ours");
  // This name differs from ours only in case. The service holds both entries, but the folder shows
  // the newcomer as "A (2).txt", because the file that was there first keeps its name even while
  // its edit is pending.
  service.add_file("/", "A.txt", "theirs");
  follow_feed();
  sync();

  // Looked up by id, which stays unambiguous while two entries have names that differ only in
  // case.
  EXPECT_EQ(service.content(id), "ours");
  EXPECT_TRUE(shows({{"a.txt", "ours"}, {"A (2).txt", "theirs"}}));
}

TEST_P(Saving, ContinuesAnEntryThatIsAcknowledgedMeanwhile) {
  start();
  // With syncing stopped, what is journalled stays queued. "first" and "second" are both in the
  // journal, and "third" is still in its quiet period, when the service first hears of the file.
  folder->stop_syncing();
  write_file(at("docs/a.txt"), "first");
  journal_all();
  save("docs/a.txt", "second");
  journal_all();

  save("docs/a.txt", "third");
  folder->start_syncing();
  ASSERT_TRUE(eventually([&] { return folder->in_sync("docs"); }));
  sync();

  EXPECT_TRUE(both_have({{"docs/", ""}, {"docs/a.txt", "third"}}));
  // versions() lists the earlier contents without the current one. Three contents were sent, so
  // "first" and "second" are listed and "third" is the file itself.
  EXPECT_THAT(service.versions("/docs/a.txt"), SizeIs(2));
}

// One file changes only here and the other on both sides, all without a mount to notice. The
// restart has to tell the two apart: the first becomes a replacement under the same id, the second
// a conflict copy beside their version.
TEST_P(Saving, WhileDisconnectedIsSyncedAtTheNextStart) {
  const auto id = service.put("/alone.txt", "first");
  service.put("/both.txt", "first");
  start();
  ASSERT_TRUE(shows(service.tree()));
  folder->disconnect();

  save("alone.txt", "ours alone");
  save("both.txt", "ours");
  service.put("/both.txt", "theirs");
  restart();
  sync();

  EXPECT_EQ(service.content(id), "ours alone");
  EXPECT_EQ(service.content("/both.txt"), "theirs");
  EXPECT_THAT(conflict_copies(), ElementsAre("ours"));
  EXPECT_TRUE(shows(service.tree()));
}

// How a mount treats the data of its files. The backup tests run under each mode, because the old
// content that a backup needs may or may not be on disk when the file is renamed away.
struct Mode {
  const char* name;
  support::MountSettings settings;
};

const std::array kModes = {
    Mode{"Off", {.evict_on_close = true}},
    Mode{"OnDemand", {}},
    Mode{"Pinned", {.pinned = true}},
};

/// An editor that keeps a backup renames the file to it, and writes the file anew.
struct WayOfKeepingABackup {
  const char* name;
  const char* backup;
  bool kept_local;  ///< By the ignore patterns that every mount has.
  std::function<void(const Path& file, const Path& backup, std::string_view content)> save;
};

void rename_away_and_write(const Path& file, const Path& backup, std::string_view content) {
  fs::rename(file, backup);
  write_file(file, content);
}

void save_as_vim(const Path& file, const Path& backup, std::string_view content) {
  // It first makes sure that it may create files in the folder.
  fs::remove(write_file(file.parent_path() / "4913", ""));
  rename_away_and_write(file, backup, content);
  // After the rename the backup is the original file, so its permissions are those to carry over.
  // This change comes after the write and must not count as a second edit: the test allows one
  // replacement.
  fs::permissions(file, fs::status(backup).permissions());
}

// The last two rows save in the same way and differ only in the backup's name. A name that ends in
// "~" stays local, whereas "a.txt.bak" is synced and has to become an entry of its own.
const std::array kWaysOfKeepingABackup = {
    WayOfKeepingABackup{"AsEmacs", "a.txt~", true, rename_away_and_write},
    WayOfKeepingABackup{"AsVim", "a.txt~", true, save_as_vim},
    WayOfKeepingABackup{"AsVimWithAnotherExtension", "a.txt.bak", false, save_as_vim},
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }
void PrintTo(const WayOfKeepingABackup& way, std::ostream* out) { *out << way.name; }

class SavingWithABackup
    : public MountTest,
      public testing::WithParamInterface<std::tuple<Mode, WayOfKeepingABackup>> {};

// Joins the names of both parameters, so that the mode "Off" with the way "AsEmacs" gives
// "OffAsEmacs". GoogleTest needs the results to be unique, which holds for all nine combinations
// of three modes and three ways.
std::string NameOf(const testing::TestParamInfo<SavingWithABackup::ParamType>& info) {
  return std::string(std::get<Mode>(info.param).name) +
         std::get<WayOfKeepingABackup>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(, SavingWithABackup,
                         testing::Combine(testing::ValuesIn(kModes),
                                          testing::ValuesIn(kWaysOfKeepingABackup)),
                         NameOf);

TEST_P(SavingWithABackup, KeepsTheEntryAndMakesTheBackupANewFile) {
  const auto& [mode, way] = GetParam();
  const auto id = service.put("/a.txt", "first");
  start(mode.settings);
  // As the editor opens it; a mount that keeps nothing lets go of the data again.
  EXPECT_EQ(read_file(at("a.txt")), "first");
  // The inequality makes one condition serve all modes. With evict_on_close set, it waits until
  // the data is gone; otherwise it waits until the data is there. The save below thus starts from
  // a known state.
  ASSERT_TRUE(
      eventually([&] { return folder->has_data("a.txt") != mode.settings.evict_on_close; }));

  way.save(at("a.txt"), at(way.backup), "second");
  sync();

  Tree expected = {{"a.txt", "second"}, {way.backup, "first"}};
  EXPECT_TRUE(shows(expected));
  // The folder shows both files in either case, which is why that check comes first. Only the
  // service's tree lacks a backup that the ignore patterns keep local.
  if (way.kept_local) expected.erase(way.backup);
  EXPECT_EQ(service.tree(), expected);
  EXPECT_EQ(service.id("/a.txt"), id);
  if (!way.kept_local) {
    // The id belongs to the name that was saved, not to the file that was renamed. If the entry
    // had followed the rename, the backup would have this id and the saved file a new one.
    EXPECT_NE(service.id(fmt::format("/{}", way.backup)), id);
  }
  EXPECT_EQ(service.count(route::kReplace), 1);
  EXPECT_EQ(service.count(route::kTrash) + service.count(route::kPatch), 0);
}

/// A program that writes the new content to a temporary file may rename it over the original only
/// after the temporary file has been journalled, and even sent.
struct Lateness {
  const char* name;
  // Whether the temporary file has reached the service by the time it is renamed over the
  // original. If not, it is journalled but still queued.
  bool sent;
  bool renamed_first;  ///< The temporary file is renamed to another temporary name first.
};

void PrintTo(const Lateness& lateness, std::ostream* out) { *out << lateness.name; }

const std::array kLatenesses = {
    Lateness{"WhileQueued", false, false},
    Lateness{"WhileQueuedAndRenamedFirst", false, true},
    Lateness{"OnceSent", true, false},
    Lateness{"OnceSentAndRenamedFirst", true, true},
};

class RenamedOver : public MountTest, public testing::WithParamInterface<Lateness> {
 protected:
  bool sent() const { return GetParam().sent; }
};

INSTANTIATE_TEST_SUITE_P(, RenamedOver, testing::ValuesIn(kLatenesses),
                         [](const auto& lateness) { return lateness.param.name; });

TEST_P(RenamedOver, IsTheNextVersionOfTheOriginal) {
  const auto id = service.put("/a.txt", "first");
  start();
  // Stopping here keeps the temporary file in the queue although it is journalled. In the other
  // cases sync() below sends it, and the assertion after that makes sure that each case is in the
  // state it is named for.
  if (!sent()) folder->stop_syncing();
  write_file(at("a.txt.tmp"), "second");
  journal_all();
  if (sent()) sync();
  ASSERT_EQ(service.exists("/a.txt.tmp"), sent());

  // Follows the temporary file through its optional second name, because the entry in the trash is
  // expected under the last name that it had.
  Path temporary = at("a.txt.tmp");
  if (GetParam().renamed_first) {
    fs::rename(temporary, at("a.txt.tmp2"));
    temporary = at("a.txt.tmp2");
  }
  fs::rename(temporary, at("a.txt"));
  if (!sent()) folder->start_syncing();
  sync();

  EXPECT_TRUE(both_have({{"a.txt", "second"}}));
  EXPECT_EQ(service.id("/a.txt"), id);
  std::vector<std::string> earlier;
  for (const auto& version : service.versions("/a.txt")) earlier.push_back(version.content);
  // Only "first" is an earlier version: the new content counts as one step from the original,
  // whatever entry it had as a temporary file.
  EXPECT_THAT(earlier, ElementsAre("first"));
  // The temporary file's entry goes, if the service has it; it never hears of it otherwise.
  EXPECT_EQ(service.trashed(), (sent() ? Tree{{temporary.filename(), "second"}} : Tree{}));
  // The one upload is that of the temporary file itself. Where it was still queued, the service is
  // never asked to create anything.
  EXPECT_EQ(service.count(route::kUpload), sent() ? 1 : 0);
  EXPECT_TRUE(eventually([&] { return folder->in_sync("a.txt"); }));
}

struct WayOfLeaving {
  const char* name;
  std::function<void(const Path& file)> leave;
};

void PrintTo(const WayOfLeaving& way, std::ostream* out) { *out << way.name; }

// A name that ends in "~" is kept local by the ignore patterns, so both rows end with the same
// tree on the service: the saved file alone.
const std::array kWaysOfLeaving = {
    WayOfLeaving{"Deleted", [](const Path& file) { fs::remove(file); }},
    WayOfLeaving{"RenamedAway", [](const Path& file) { fs::rename(file, file.string() + "~"); }},
};

class WrittenLongerThanTheHold : public MountTest,
                                 public testing::WithParamInterface<WayOfLeaving> {};

INSTANTIATE_TEST_SUITE_P(, WrittenLongerThanTheHold, testing::ValuesIn(kWaysOfLeaving));

/// The hold is decided once the new file has been quiet, however long it takes to write.
TEST_P(WrittenLongerThanTheHold, IsStillASave) {
  const auto id = service.put("/a.txt", "first");
  start();
  GetParam().leave(at("a.txt"));
  // The multiplication comes first, and dividing a duration by one second leaves a plain count. A
  // hold of N seconds gives 3N writes, and that is also the length of the content expected below.
  const auto seconds = 3 * ns::kHoldPeriod / 1s;
  {
    const auto file = open("a.txt", O_WRONLY | O_CREAT);
    for (int second = 0; second < seconds; ++second) {
      // Each write adds one byte, one second after the last, so the two-second quiet period never
      // runs out within the loop. The file is closed at the end of the scope, before sync().
      must(file.write_at(second, "x"));
      clock.advance(1s);
    }
  }
  sync();

  EXPECT_EQ(service.tree(), (Tree{{"a.txt", std::string(seconds, 'x')}}));
  EXPECT_EQ(service.id("/a.txt"), id);
  // The only earlier version is "first". None of the partial contents was sent while the file was
  // growing, although the hold period passed several times over.
  EXPECT_THAT(service.versions("/a.txt"), SizeIs(1));
  EXPECT_EQ(service.count(route::kTrash) + service.count(route::kPatch), 0);
}

struct OurUpload {
  const char* name;
  std::optional<std::string> before;  ///< What the service had, if anything.
  dev_service::Route route;
};

const std::array kOurUploads = {
    OurUpload{"Create", std::nullopt, route::kUpload},
    OurUpload{"Replace", "base", route::kReplace},
};

void PrintTo(const OurUpload& upload, std::ostream* out) { *out << upload.name; }

/// Another device saves the file while the service makes our content final.
class Overtaken : public MountTest, public testing::WithParamInterface<OurUpload> {
 protected:
  // Returns the content that the cache keeps under this id, or nothing if it has no copy.
  std::optional<std::string> cached(const std::string& content_id) const {
    const auto copy = folder->store().cache->get(content_id);
    return copy ? std::optional(read_file(*copy)) : std::nullopt;
  }
};

INSTANTIATE_TEST_SUITE_P(, Overtaken, testing::ValuesIn(kOurUploads));

TEST_P(Overtaken, ByContentOfTheSameSizeKeepsBothVersions) {
  service.configure({.pending_content_ids = true});
  if (GetParam().before) service.put("/a.txt", *GetParam().before);
  start();
  // Moment::After holds back the answer once the service has applied our request. Our content is
  // thus already in place when theirs is put, but the mount does not know that yet.
  auto answer = service.hold(GetParam().route, dev_service::Moment::After);
  write_file(at("a.txt"), "ours");
  journal_all();
  ASSERT_TRUE(answer.await());
  // "mine" and "ours" are both four bytes long, so the sizes cannot tell the mount that the
  // content it finds is not what it sent.
  service.put("/a.txt", "mine");
  answer.release();
  sync();
  service.finalize_content_ids();
  sync();

  const auto theirs = service.entry("/a.txt");
  EXPECT_EQ(service.content(theirs.id), "mine");
  EXPECT_THAT(conflict_copies(), ElementsAre("ours"));
  EXPECT_TRUE(shows(service.tree()));
  EXPECT_TRUE(eventually([&] { return folder->in_sync("a.txt"); }));
  EXPECT_EQ(must(folder->store().db->get(theirs.id)).value().content_id, theirs.content_id);
  // Our bytes must not be filed under the id of their content, or a later read would be served the
  // wrong version. An empty optional passes too, as it is unequal to any string.
  EXPECT_NE(cached(theirs.content_id), "ours");
}

using LocalChanges = MountTest;

TEST_F(LocalChanges, AFileSavedWithABackupAndWrittenOnWhileTheBackupDownloadsIsOneVersion) {
  service.put("/a.txt", "first");
  start();
  // The file was never read, and a ".bak" backup is synced with the old content, so that content
  // has to be downloaded first. Holding the download keeps the save unfinished while the file is
  // written again.
  auto download = service.hold(route::kDownload);
  fs::rename(at("a.txt"), at("a.txt.bak"));
  write_file(at("a.txt"), "second");
  pass_time_until([&] { return service.count(route::kDownload) == 1; });
  write_file(at("a.txt"), "second, and more");
  download.release();
  sync();

  EXPECT_TRUE(both_have({{"a.txt", "second, and more"}, {"a.txt.bak", "first"}}));
  std::vector<std::string> earlier;
  for (const auto& version : service.versions("/a.txt")) earlier.push_back(version.content);
  EXPECT_THAT(earlier, ElementsAre("first"));
  // The content "second" was replaced before the backup was complete, so it is sent neither as a
  // version nor as a replacement of its own.
  EXPECT_EQ(service.count(route::kReplace), 1);
}

TEST_F(LocalChanges, ASaveWaitsWithTheRenameHeldWhileItsBackupCannotHaveTheOldContent) {
  const auto id = service.put("/a.txt", "first");
  // Dropping the data on close means that the old content has to come from the service, which the
  // outage below prevents.
  start({.evict_on_close = true});
  service.begin_outage();
  fs::rename(at("a.txt"), at("a.txt~"));
  write_file(at("a.txt"), "second");
  // Tried again once the rename would have been journalled, had it not waited for the save.
  pass_time_until([&] { return service.count(route::kDownload) >= 2; });
  EXPECT_TRUE(logged(fmt::format("backup {}: Network is unreachable", at("a.txt~"))));
  // An empty queue shows that neither half is journalled alone. Sending the save or the rename now
  // would go ahead before the backup has the old content.
  EXPECT_EQ(must(folder->store().journal->counts()).queued, 0);

  service.end_outage();
  sync();
  EXPECT_TRUE(shows({{"a.txt", "second"}, {"a.txt~", "first"}}));
  // The backup stays local because its name ends in "~", so the service sees nothing but a new
  // version of the same entry.
  EXPECT_EQ(service.tree(), (Tree{{"a.txt", "second"}}));
  EXPECT_EQ(service.id("/a.txt"), id);
}

TEST_F(LocalChanges, ARenameThatASaveWaitsOnGoesAheadOnceTheNewFileIsGone) {
  const auto id = service.put("/a.txt", "first");
  start({.evict_on_close = true});
  auto download = service.hold(route::kDownload);
  fs::rename(at("a.txt"), at("a.txt~"));
  write_file(at("a.txt"), "second");
  pass_time_until([&] { return service.count(route::kDownload) == 1; });
  // With the new file gone there is no save left, only the rename. The entry itself then moves and
  // takes its id along, so the old content is not needed for a backup.
  fs::remove(at("a.txt"));

  // The download is still held here, so reaching this state proves that the rename no longer waits
  // for it.
  pass_time_until([&] { return service.exists("/a.txt~"); });
  download.release();
  sync();
  EXPECT_TRUE(both_have({{"a.txt~", "first"}}));
  // The id moves along although names ending in "~" are otherwise kept local: this is an entry
  // that the service already had, not a new file.
  EXPECT_EQ(service.id("/a.txt~"), id);
}

TEST_F(LocalChanges, AFileIsJournalledOnceItHasBeenQuietForTwoSeconds) {
  start();
  const auto file = open("log.txt", O_WRONLY | O_CREAT);
  // The clock moves before each write, so the quiet period counts from the tenth write. No gap
  // between writes is longer than one second, and the file is never quiet for long enough on the
  // way.
  for (int second = 0; second < 10; ++second) {
    clock.advance(1s);
    must(file.write_at(second, "x"));
  }
  clock.advance(1999ms);
  // Of the 2000 ms, 1999 have passed. A nap of the remaining 1 ms shows that the file has been
  // looked at and found too recent, so that the two checks below do not just run ahead of the
  // work.
  ASSERT_TRUE(clock.await_nap(1ms));
  EXPECT_EQ(folder->mounted().pending(), 1);
  EXPECT_FALSE(folder->state("log.txt"));

  clock.advance(1ms);
  EXPECT_TRUE(eventually([&] { return folder->idle(); }));
  EXPECT_EQ(service.tree(), (Tree{{"log.txt", "xxxxxxxxxx"}}));
  EXPECT_EQ(service.count(route::kReplace), 0);
}

TEST_F(LocalChanges, AFullPassPutsOffNoQuietPeriod) {
  start();
  write_file(at("new.txt"), "new");
  clock.advance(1s);

  // More news than population can take in, so that it looks over the whole folder again.
  auto& db = *folder->store().db;
  {
    // Kept only for the announcements. The scope has to end before the wait below, which needs
    // population to go on and find that it has missed changes.
    const auto stalled = db.conn();
    for (std::size_t i = 0; i < 3 * kChangeCapacity; ++i) db.changed("no such entry");
  }
  ASSERT_TRUE(eventually([] { return logged("changes, re-walking"); }));
  await_population();

  // The second of the two seconds since the write. Had the full pass started the quiet period
  // anew, another second would be missing and the folder would not become idle, since nothing
  // advances the clock further.
  clock.advance(1s);
  EXPECT_TRUE(eventually([&] { return folder->idle(); }));
  EXPECT_EQ(service.tree(), (Tree{{"new.txt", "new"}}));
}

TEST_F(LocalChanges, ATreeThatIsCopiedInArrivesWhole) {
  const support::TempFolder source;
  Tree expected = {{"tree/", ""}, {"tree/a/", ""}, {"tree/a/b/", ""}, {"tree/empty/", ""}};
  fs::create_directory(source / "empty");
  // write_file() creates missing parent folders, so "a" and "a/b" need no step of their own. Each
  // file's content is its own relative path, which exposes any mix-up. A backslash is an ordinary
  // character in a Linux file name and has to survive as one.
  for (const std::string name : {"top", "a/x", "a/b/y", "a/b/back\\slash"}) {
    write_file(source / name, name);
    expected["tree/" + name] = name;
  }
  start();
  fs::copy(source.path(), at("tree"), fs::copy_options::recursive);
  sync();

  EXPECT_EQ(service.tree(), expected);
  EXPECT_TRUE(eventually([&] { return folder->in_sync("tree/a") && folder->in_sync("tree/a/x"); }));
  EXPECT_EQ(folder->state("tree/a/x")->label.identity, service.id("/tree/a/x"));
}

TEST_F(LocalChanges, AnEditThatEndsUpInTheBackupIsNoConflict) {
  const auto id = service.put("/a.txt", "first");
  start();
  write_file(at("a.txt"), "second");
  fs::rename(at("a.txt"), at("a.bak"));
  // Still within the hold, so the new "a.txt" counts as a save of the old one and keeps its id.
  // The backup carries "second", an edit that the service had never seen, and it must turn up
  // there rather than in a conflict copy.
  clock.advance(1s);
  write_file(at("a.txt"), "third");
  sync();

  EXPECT_TRUE(both_have({{"a.bak", "second"}, {"a.txt", "third"}}));
  EXPECT_EQ(service.id("/a.txt"), id);
}

TEST_F(LocalChanges, AFileThatComesAfterTheHoldIsANewEntry) {
  const auto id = service.put("/a.txt", "first");
  start();
  fs::remove(at("a.txt"));
  // Lets the hold run out, so the deletion is journalled by itself. The file written afterwards
  // has nothing left to continue and gets an id of its own.
  journal_all();
  write_file(at("a.txt"), "second");
  sync();

  EXPECT_TRUE(both_have({{"a.txt", "second"}}));
  EXPECT_NE(service.id("/a.txt"), id);
}

TEST_F(LocalChanges, NewItemsOfTheSameNameOnBothSidesAreAllKept) {
  service.put("/renamed", "theirs renamed");
  start();
  write_file(at("docs/ours.txt"), "ours");
  write_file(at("new"), "ours new");
  write_file(at("wanted"), "ours wanted");
  // "/Docs" and our "docs" differ only in case and are both folders, so they merge under the
  // service's name with the files of both. The two clashes between files below cannot merge, and
  // there our file steps aside.
  service.put("/Docs/theirs.txt", "theirs");
  service.put("/new", "theirs new");
  service.rename("/renamed", "wanted");
  follow_feed();
  sync();

  EXPECT_EQ(service.tree("/Docs"), (Tree{{"ours.txt", "ours"}, {"theirs.txt", "theirs"}}));
  EXPECT_EQ(service.content("/new"), "theirs new");
  EXPECT_EQ(service.content("/wanted"), "theirs renamed");
  EXPECT_THAT(conflict_copies(), ElementsAre("ours new", "ours wanted"));
  EXPECT_TRUE(shows(service.tree()));
}

TEST_F(LocalChanges, AFileStepsAsideThoughItsConflictNameIsTaken) {
  namespace conflict = vantorell_desktop_core::conflict;
  service.put("/renamed", "theirs");
  start();
  write_file(at("wanted"), "ours");
  // A conflict name contains a time, and ours is taken when the quiet period ends, two seconds
  // from now. As the clock moves only when told to, the name can be worked out in advance and
  // occupied by another file.
  const auto classified_at = clock.wall_time() + 2s;
  write_file(at(conflict::conflict_name("wanted", conflict::device(), classified_at)), "earlier");
  service.rename("/renamed", "wanted");
  follow_feed();
  sync();

  EXPECT_THAT(conflict_copies(), UnorderedElementsAre("ours", "earlier"));
  EXPECT_TRUE(shows(service.tree()));
}

TEST_F(LocalChanges, WhatIsKeptLocalGetsAnotherChanceWhenItsFolderMoves) {
  service.mkdir("/docs");
  start();
  write_file(at("docs/clash"), "ours");
  const auto rival = service.mkdir("/docs/clash");
  follow_feed();
  sync();
  ASSERT_TRUE(logged("docs/clash: a Folder of that name exists; kept local"));

  // The rival has to go first: when the rename of the parent makes the mount look at the file
  // again, its name must be free on the service.
  service.trash(rival);
  service.rename("/docs", "papers");
  follow_feed();
  sync();
  EXPECT_TRUE(both_have({{"papers/", ""}, {"papers/clash", "ours"}}));
}

TEST_F(LocalChanges, WhatCannotBeSyncedStaysAndIsReported) {
  service.put("/grown.bin", "small");
  start({.ignore = {"*.log"}, .max_file_size_mb = 1});
  // One byte more than the limit of 1 MiB that start() was given, and thus the smallest size to be
  // refused.
  const auto large = support::noise(base::kMiB + 1);
  write_file(at("build.log"), "ignored");
  write_file(at("large.bin"), large);
  write_file(at("grown.bin"), large);
  // The byte 0xFF cannot occur in UTF-8, so this folder has no name that could be sent, and the
  // file within it stays local too.
  write_file(at("\xFF/inside"), "unnamed");
  write_file(at("clash"), "a file");
  service.mkdir("/clash");
  follow_feed();
  sync();

  EXPECT_EQ(service.tree(), (Tree{{"clash/", ""}, {"grown.bin", "small"}}));
  EXPECT_TRUE(logged("large.bin: not synced (TooLarge); kept local"));
  EXPECT_TRUE(logged("clash: a Folder of that name exists; kept local"));
  EXPECT_TRUE(logged("not a UTF-8 name; kept local"));
  // Only rules of the policy are counted: "build.log" as ignored, "large.bin" and "grown.bin" as
  // too large. The clash and the unreadable name are logged but do not appear here.
  EXPECT_EQ(folder->store().policy->kept(), (KeptCounts{.ignored = 1, .too_large = 2}));

  fs::remove(at("build.log"));
  // Below the limit again, the file is sent like a new one and leaves the count, so that only
  // "grown.bin" remains in it.
  write_file(at("large.bin"), "shrunk");
  sync();
  EXPECT_EQ(service.content("/large.bin"), "shrunk");
  EXPECT_EQ(folder->store().policy->kept(), (KeptCounts{.too_large = 1}));

  write_file(at("late"), "not journalled yet");
  write_file(at("late.log"), "ignored");
  folder->disconnect();
  // Items are listed by their last name alone, hence "inside" without its folder. "late" is listed
  // since it is not journalled yet and drops out once finish() has journalled it; the ignored
  // "late.log" is not listed at all.
  EXPECT_THAT(folder->mounted().local_only(),
              UnorderedElementsAre("grown.bin", "inside", "clash", "late"));
  folder->mounted().finish({});
  EXPECT_THAT(folder->mounted().local_only(), UnorderedElementsAre("grown.bin", "inside", "clash"));
}

TEST_F(LocalChanges, OfTwoNamesThatDifferOnlyInCaseTheSecondStaysLocal) {
  service.put("/known.txt", "first");
  start();
  // The files are created without the mount, so that the next start finds names that differ only
  // in case all at once.
  folder->disconnect();
  write_file(at("A.txt"), "upper");
  write_file(at("a.txt"), "lower");
  write_file(at("KNOWN.txt"), "twin");
  restart();
  sync();

  // "KNOWN.txt" yields to an entry that the service already has, and "a.txt" to "A.txt", which is
  // as new as itself. One file per name is sent and the other stays where it is.
  EXPECT_EQ(service.tree(), (Tree{{"A.txt", "upper"}, {"known.txt", "first"}}));
  EXPECT_TRUE(logged("/a.txt: a File of that name exists; kept local"));
  EXPECT_THAT(folder->mounted().local_only(), UnorderedElementsAre("a.txt", "KNOWN.txt"));
}

TEST_F(LocalChanges, OnlyTheModificationTimeOfAFileIsSynced) {
  const auto id = service.put("/a.txt", "first");
  start();
  ASSERT_EQ(read_file(at("a.txt")), "first");
  // The first element is the access time and the second the modification time. UTIME_NOW and
  // UTIME_OMIT are special values of tv_nsec, so this touches the access time only.
  const std::array touch_access{timespec{.tv_nsec = UTIME_NOW}, timespec{.tv_nsec = UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("a.txt").c_str(), touch_access.data(), 0), 0);
  fs::permissions(at("a.txt"), fs::perms::owner_read | fs::perms::owner_write);
  sync();
  EXPECT_EQ(service.count(route::kReplace) + service.count(route::kPatch), 0);
  EXPECT_TRUE(folder->in_sync("a.txt"));

  const std::chrono::sys_seconds given{std::chrono::seconds(1'600'000'000)};
  write_file(at("a.txt"), "second");
  // Set while the file is still in its quiet period, so the journal picks up this time together
  // with the content. The record is checked before sync(), which shows that the time comes from
  // the file and not from the service's answer.
  fs::last_write_time(at("a.txt"), fs::file_time_type::clock::from_sys(given));
  journal_all();
  EXPECT_EQ(must(folder->store().db->get(id))->mtime, given);
  sync();
  EXPECT_TRUE(both_have({{"a.txt", "second"}}));
  EXPECT_EQ(service.count(route::kReplace), 1);
  EXPECT_TRUE(eventually([&] { return folder->in_sync("a.txt"); }));
  EXPECT_EQ(fs::last_write_time(at("a.txt")), fs::file_time_type::clock::from_sys(given));
}

TEST_F(LocalChanges, SyncingAnEditMovesNoneOfItsTimes) {
  service.put("/downloaded.txt", "first");
  start();
  ASSERT_EQ(read_file(at("downloaded.txt")), "first");
  write_file(at("new.txt"), "first");

  // As `touch -a -d 2001-01-01 f; echo x >> f`, after which a local disk still shows 2001.
  constexpr timespec kLongAgo{.tv_sec = 978'307'200};
  const std::array access_long_ago{kLongAgo, timespec{.tv_nsec = UTIME_OMIT}};
  const auto times_of = [&](const char* name) {
    struct stat status{};
    // EXPECT, because ASSERT returns from the function without a value and cannot be used in a
    // lambda that returns a tuple.
    EXPECT_EQ(::stat(at(name).c_str(), &status), 0) << name;
    // The status change time is the strictest part: a program cannot set it, so any later change
    // to the file's metadata that the mount let through would show in it.
    return std::tuple(status.st_atim.tv_sec, status.st_atim.tv_nsec, status.st_mtim.tv_sec,
                      status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec);
  };
  const std::array names = {"downloaded.txt", "new.txt"};
  std::map<std::string, decltype(times_of(names[0]))> edited;
  for (const auto* name : names) {
    ASSERT_EQ(::utimensat(AT_FDCWD, at(name).c_str(), access_long_ago.data(), 0), 0);
    // "first" is five bytes long, so writing at offset 5 appends and gives "firstx".
    must(open(name, O_WRONLY).write_at(5, "x"));
    edited[name] = times_of(name);
    ASSERT_EQ(std::get<0>(edited[name]), kLongAgo.tv_sec);
  }
  sync();
  ASSERT_TRUE(both_have({{"downloaded.txt", "firstx"}, {"new.txt", "firstx"}}));

  for (const auto* name : names) {
    ASSERT_TRUE(eventually([&] { return folder->in_sync(name); })) << name;
  }
  // Once in sync, each is refreshed, and the feed brings the echo of its upload.
  follow_feed();
  for (const auto* name : names) EXPECT_EQ(times_of(name), edited[name]) << name;
  // Without the mount, the files are what they are on the disk.
  folder->disconnect();
  // Only the access time is compared here, without its nanoseconds. The full comparison above is
  // made through the mount.
  for (const auto* name : names) EXPECT_EQ(std::get<0>(times_of(name)), kLongAgo.tv_sec) << name;
}

TEST_F(LocalChanges, AWriteDuringTheUploadIsNeverMarkedInSync) {
  start();
  auto upload = service.hold(route::kUpload);
  write_file(at("a.txt"), "first");
  const auto time = fs::last_write_time(at("a.txt"));
  journal_all();
  ASSERT_TRUE(upload.await());

  write_file(at("a.txt"), "other");
  // "other" is as long as "first", and its modification time is put back to the same value. Size
  // and time therefore both claim that nothing has changed since the upload began.
  fs::last_write_time(at("a.txt"), time);
  upload.release();
  // An empty queue means that the upload of "first" has been acknowledged. From here on the mount
  // could mark the file in sync, which would be untrue of the bytes on disk.
  ASSERT_TRUE(eventually([&] { return must(folder->store().journal->counts()).queued == 0; }));
  follow_feed();
  EXPECT_FALSE(folder->in_sync("a.txt"));

  sync();
  EXPECT_TRUE(both_have({{"a.txt", "other"}}));
}

/// The feed can bring a new folder of ours before its creation is answered, as an entry of its own
/// beside ours, with what another device put into it.
/// The feed can bring a new folder of ours before its creation is answered, as an entry of its own
/// beside ours, with what another device put into it.
class EarlyFolder : public MountTest, public testing::WithParamInterface<bool> {
 protected:
  bool edited() const { return GetParam(); }

  /// Leaves the copy in "docs (2)", holding the content of "theirs.txt", until it is answered.
  dev_service::Hold arrive_before_the_answer() {
    start();
    auto made = service.hold(route::kMkdir, dev_service::Moment::After);
    fs::create_directory(at("docs"));
    journal_all();
    EXPECT_TRUE(made.await());

    const auto docs = service.id("/docs");
    const auto theirs = service.put("/docs/theirs.txt", "theirs");
    auto& db = *folder->store().db;
    const auto drive = must(db.node_drive("#root"));
    // The rows are written directly, in the form that the feed would give them. Our own folder
    // already occupies "docs" locally, so the entry appears under "docs (2)" until the answer
    // shows that both are the same folder.
    must(db.upsert({.entry_id = docs,
                    .parent_id = "#root",
                    .drive = drive,
                    .remote_name = "docs",
                    .local_name = "docs (2)",
                    .kind = vantorell_desktop_core::db::EntryKind::folder()}));
    must(db.upsert({.entry_id = theirs,
                    .parent_id = docs,
                    .drive = drive,
                    .remote_name = "theirs.txt",
                    .local_name = "theirs.txt",
                    .content_id = service.entry(theirs).content_id,
                    .size = 6,
                    .updated_at = base::since_epoch<std::chrono::seconds>(clock.wall_time())}));
    await_population();
    EXPECT_TRUE(folder->in_sync("docs (2)/theirs.txt"));
    // In the edited cases the change is made inside the copy, so giving up the copy must carry the
    // edit over to "docs" rather than drop it.
    if (edited()) write_file(at("docs (2)/theirs.txt"), content());
    return made;
  }

  // The content that "docs/theirs.txt" has to end with, and also what the edit writes, so the
  // tests need no branch for the two cases.
  const char* content() const { return edited() ? "edited" : "theirs"; }
};

INSTANTIATE_TEST_SUITE_P(, EarlyFolder, testing::Bool(),
                         [](const auto& edited) { return edited.param ? "Edited" : "Untouched"; });

TEST_P(EarlyFolder, LeavesNoCopyOnceItsCreationIsAnswered) {
  arrive_before_the_answer().release();
  sync();
  EXPECT_TRUE(both_have({{"docs/", ""}, {"docs/theirs.txt", content()}}));
  // The second round shows that the copy is gone for good, and that no leftover on disk or in the
  // records brings it back at a start.
  restart();
  sync();
  EXPECT_TRUE(both_have({{"docs/", ""}, {"docs/theirs.txt", content()}}));
}

TEST_P(EarlyFolder, LeavesNoCopyThatAProgramEmptiedWhileNothingWasMounted) {
  {
    // Keeps an edit of the copied file from being completed on the service before the mount is
    // gone. The hold lives until the end of the scope, past disconnect().
    auto edit = service.hold(route::kReplace);
    arrive_before_the_answer().release();
    journal_all();
    const auto answered = [&] {
      constexpr auto kMkdirs = "SELECT COUNT(*) FROM pending_ops WHERE op = 'mkdir'";
      return must(folder->store().db->conn()->query(kMkdirs).one<std::int64_t>()) == 0;
    };
    // Once no mkdir is pending, the creation has been answered. What is left of the copy on disk
    // is then up to the next start.
    ASSERT_TRUE(eventually(answered));
    folder->disconnect();
  }
  // The file may have been moved to "docs" already. If not, this takes the only file out of "docs
  // (2)" and leaves an empty folder, which must not be sent as a new one.
  if (fs::exists(at("docs (2)/theirs.txt"))) {
    fs::rename(at("docs (2)/theirs.txt"), at("docs/theirs.txt"));
  }
  restart();
  sync();
  EXPECT_TRUE(both_have({{"docs/", ""}, {"docs/theirs.txt", content()}}));
}

TEST_F(LocalChanges, AFileThatIsOpenForWritingSettlesWhenItIsClosed) {
  start();
  {
    const auto file = open("a.txt", O_WRONLY | O_CREAT);
    must(file.write_at(0, "content"));
    sync();
    EXPECT_EQ(service.content("/a.txt"), "content");
    // The content has been sent, but the open descriptor could still write without notice, so the
    // file is marked in sync only after it is closed.
    EXPECT_FALSE(folder->in_sync("a.txt"));
  }
  EXPECT_TRUE(eventually([&] { return folder->in_sync("a.txt"); }));
}

TEST_F(LocalChanges, ReservingPunchingAndZeroingReachTheService) {
  // Starting from 12,000 bytes, reserving 20,000 grows the file to that size, but with -n its size
  // stays. Punching zeroes bytes 100 to 8291 within the old size. Zeroing from 4096 for 20,000
  // bytes grows the file to 24,096.
  const auto content = support::noise(12'000);
  // Each file has a twin that is read first, so that it has its data.
  const std::vector<std::pair<std::string, std::string>> allocations = {
      {"reserve", "-l 20000"},
      {"reserve-within", "-n -l 20000"},
      {"punch", "-p -o 100 -l 8192"},
      {"zero", "-z -o 4096 -l 20000"}};
  const support::TempFolder plain;
  std::string script;
  for (const auto& [name, options] : allocations) {
    for (const auto& file : {name, name + "-read"}) {
      service.put("/" + file, content);
      write_file(plain / file, content);
      script += fmt::format("fallocate {} {}\n", options, file);
    }
  }
  start();
  for (const auto& [name, options] : allocations) read_file(at(name + "-read"));

  // The same script runs in the mount and in a plain folder, and the plain result is what the
  // service is expected to have. The names in the script are relative, and bash -e ends at the
  // first command that fails.
  for (const auto& where : {folder->path(), plain.path()}) {
    const auto outcome = support::run({.arguments = {"bash", "-euc", script}, .folder = where});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
  }
  sync();

  Tree expected;
  for (const auto& item : fs::directory_iterator(plain.path())) {
    const auto name = item.path().filename().string();
    expected[name] = read_file(item.path());
    EXPECT_TRUE(eventually([&] { return folder->in_sync(name); })) << name;
  }
  EXPECT_TRUE(both_have(expected));
}

TEST_F(LocalChanges, AFileThatWasQueuedBeforeARestartSettlesWithItsLatestContent) {
  start();
  write_file(at("docs/same.txt"), "first");
  write_file(at("docs/edited.txt"), "first");
  folder->disconnect();
  folder->mounted().finish({});
  // The journal took "first" in finish(), so the queue and the disk now disagree. The restart has
  // to send the later content too and settle only then.
  write_file(at("docs/edited.txt"), "second");

  restart();
  pass_time_until(
      [&] { return folder->in_sync("docs/same.txt") && folder->in_sync("docs/edited.txt"); });
  EXPECT_TRUE(
      both_have({{"docs/", ""}, {"docs/edited.txt", "second"}, {"docs/same.txt", "first"}}));
}

TEST_F(LocalChanges, WhatTheJournalTookBeforeARestartIsSentOnceUnlessItWasEditedSince) {
  start();
  folder->stop_syncing();
  for (const auto* name : {"acknowledged.txt", "rewritten.txt", "edited.txt"}) {
    write_file(at(name), "first");
  }
  journal_all();
  // Written after journal_all(), so finish() is what journals it. Syncing has been stopped again
  // by then, and the file is still unsent at the restart.
  write_file(at("queued.txt"), "queued");
  folder->disconnect();
  // The service acknowledges those three while nothing is there to mark them in sync.
  folder->start_syncing();
  ASSERT_TRUE(eventually([&] { return must(folder->store().journal->counts()).queued == 0; }));
  folder->stop_syncing();
  folder->mounted().finish({});
  write_file(at("rewritten.txt"), "first");
  // "fifth" has the same length as "first", so only the content tells this real edit from
  // "rewritten.txt", whose bytes are the same as before.
  write_file(at("edited.txt"), "fifth");

  auto upload = service.hold(route::kUpload);
  restart();
  ASSERT_TRUE(upload.await());
  // Read while its creation is under way, the file is looked at again.
  ASSERT_EQ(read_file(at("queued.txt")), "queued");
  journal_all();
  upload.release();

  const std::array names = {"acknowledged.txt", "edited.txt", "queued.txt", "rewritten.txt"};
  pass_time_until([&] {
    return std::ranges::all_of(names, [&](const char* name) { return folder->in_sync(name); });
  });
  sync();
  EXPECT_TRUE(both_have({{"acknowledged.txt", "first"},
                         {"edited.txt", "fifth"},
                         {"queued.txt", "queued"},
                         {"rewritten.txt", "first"}}));
  // The single replacement is that of "edited.txt". The rewritten and the acknowledged file cost
  // no request, and the queued one is sent as a new file.
  EXPECT_EQ(service.count(route::kReplace), 1);
  EXPECT_THAT(service.versions("/edited.txt"), SizeIs(1));
}

TEST_F(LocalChanges, WhatWasSentBeforeItsIdWasFinalIsNotSentAgainAfterARestart) {
  service.configure({.pending_content_ids = true});
  service.put("/edited.txt", "base");
  service.put("/clashed.txt", "base");
  start();
  folder->stop_syncing();
  for (const auto* name : {"new.txt", "edited.txt", "clashed.txt"}) write_file(at(name), "ours");
  journal_all();
  folder->disconnect();
  // Changed after our edit was journalled, so the queued replacement still builds on "base". The
  // service refuses it, and our content goes up as a conflict copy.
  service.put("/clashed.txt", "theirs");
  // None of the ids is final by the end of each wait, and the copy's is not waited for.
  folder->start_syncing();
  pass_time_until([&] { return must(folder->store().journal->counts()).queued == 0; });
  folder->stop_syncing();
  folder->mounted().finish({});
  // The ids become final only after the mount has finished, so the restart is the first to see
  // them and has to match them with content sent under other ids.
  service.finalize_content_ids();

  restart();
  sync();
  // All of these requests belong to the time before the restart: the edits of "edited.txt" and
  // "clashed.txt" as replacements, "new.txt" and the conflict copy as uploads. A file sent again
  // would raise one of the counts.
  EXPECT_EQ(service.count(route::kUpload), 2) << "the new file and the copy";
  EXPECT_EQ(service.count(route::kReplace), 2) << "the edit and the one refused";
  EXPECT_THAT(conflict_copies(), ElementsAre("ours"));
  EXPECT_EQ(service.content("/clashed.txt"), "theirs");
  EXPECT_EQ(service.content("/edited.txt"), "ours");
  EXPECT_EQ(service.content("/new.txt"), "ours");
  EXPECT_TRUE(shows(service.tree()));
}

/// A crash after a new file's journalling and before its record leaves it a plain file, which the
/// service has or is about to have.
class LeftPlain : public MountTest, public testing::WithParamInterface<bool> {
 protected:
  // Whether the queued upload is acknowledged before the restart. If not, the restart meets a
  // plain file whose creation is still in the queue.
  bool acknowledged_first() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(, LeftPlain, testing::Bool(), [](const auto& first) {
  return first.param ? "AcknowledgedFirst" : "StillQueued";
});

TEST_P(LeftPlain, IsSentOnce) {
  start();
  folder->stop_syncing();
  write_file(at("a.txt"), "first");
  journal_all();
  folder->disconnect();
  // Removing the attribute turns the file back into a plain one, which is the state that such a
  // crash leaves behind.
  ASSERT_EQ(::removexattr(at("a.txt").c_str(), "user.vantorell"), 0) << "the layer's record";
  if (acknowledged_first()) {
    folder->start_syncing();
    ASSERT_TRUE(eventually([&] { return must(folder->store().journal->counts()).queued == 0; }));
    folder->stop_syncing();
  }

  restart();
  sync();
  EXPECT_TRUE(both_have({{"a.txt", "first"}}));
  EXPECT_EQ(service.count(route::kUpload), 1);
  EXPECT_EQ(service.count(route::kReplace), 0);
  EXPECT_TRUE(eventually([&] { return folder->in_sync("a.txt"); }));
}

TEST_F(LocalChanges, AFileThatCannotBecomeAPlaceholderStaysAsItIsAndIsSentOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file immutable";
  start();
  folder->disconnect();
  write_file(at("a.txt"), "first");
  {
    // An immutable file refuses new extended attributes even to root, so it cannot be given its
    // record. The object's scope spans two starts, and the last start below comes after it has
    // ended.
    const support::ImmutableFile fixed(at("a.txt"));
    // First as a new file, then as one that the service holds already.
    for (int start = 0; start < 2; ++start) {
      // Within the loop the counter hides the fixture's start(), so the mount is brought up with
      // restart().
      restart();
      sync();
      EXPECT_FALSE(folder->state("a.txt"));
      EXPECT_EQ(read_file(at("a.txt")), "first");
      folder->disconnect();
    }
  }
  EXPECT_TRUE(logged("a.txt: converting to a placeholder: Operation not permitted"));

  restart();
  sync();
  EXPECT_TRUE(both_have({{"a.txt", "first"}}));
  EXPECT_TRUE(eventually([&] { return folder->in_sync("a.txt"); }));
  // One upload over three starts: the content is matched with what the service has, though the
  // file itself carried no record of having been sent.
  EXPECT_EQ(service.count(route::kUpload), 1);
  EXPECT_EQ(service.count(route::kReplace), 0);
}

/// A way in which the service comes to acknowledge our file.
struct Acknowledgement {
  const char* name;
  const char* file;
  // Runs after our file is journalled and the mount is gone, but before syncing goes on, so it
  // shapes how the queued request is received.
  std::function<void(dev_service::Service&)> meanwhile;
  /// What both sides end with, conflict copies aside.
  Tree made;
  // The contents of the conflict copies. Rows that leave this out expect none.
  std::vector<std::string> copies;
};

// Cutting at Moment::After lets the service carry out the request and loses only its answer. The
// content is there, but the client has to find that out by itself, and those rows must end as
// their counterparts without a lost answer do.
const std::array kAcknowledgements = {
    Acknowledgement{"Created", "b.txt", [](auto&) {}, {{"a.txt", "base"}, {"b.txt", "ours"}}},
    Acknowledgement{"CreatedAndFoundAfterALostAnswer",
                    "b.txt",
                    [](auto& service) { service.cut(route::kUpload, dev_service::Moment::After); },
                    {{"a.txt", "base"}, {"b.txt", "ours"}}},
    Acknowledgement{"Replaced", "a.txt", [](auto&) {}, {{"a.txt", "ours"}}},
    Acknowledgement{"ReplacedAndFoundAfterALostAnswer",
                    "a.txt",
                    [](auto& service) { service.cut(route::kReplace, dev_service::Moment::After); },
                    {{"a.txt", "ours"}}},
    Acknowledgement{"ConflictCopy",
                    "a.txt",
                    [](auto& service) { service.put("/a.txt", "theirs"); },
                    {{"a.txt", "theirs"}},
                    {"ours"}},
    Acknowledgement{"ConflictCopyFoundAfterALostAnswer",
                    "a.txt",
                    [](auto& service) {
                      service.put("/a.txt", "theirs");
                      // Their content makes the service refuse our replacement, so ours is
                      // uploaded as a conflict copy. It is that upload whose answer gets lost,
                      // hence the upload route and not the replace route.
                      service.cut(route::kUpload, dev_service::Moment::After);
                    },
                    {{"a.txt", "theirs"}},
                    {"ours"}},
};

void PrintTo(const Acknowledgement& acknowledgement, std::ostream* out) {
  *out << acknowledgement.name;
}

class Acknowledged : public MountTest, public testing::WithParamInterface<Acknowledgement> {
 protected:
  std::size_t sent() const {
    return service.count(route::kUpload) + service.count(route::kReplace);
  }
};

INSTANTIATE_TEST_SUITE_P(, Acknowledged, testing::ValuesIn(kAcknowledgements));

TEST_P(Acknowledged, WhileNothingWasThereToMarkTheFileItIsNotSentAgain) {
  service.put("/a.txt", "base");
  start();
  folder->stop_syncing();
  write_file(at(GetParam().file), "ours");
  journal_all();
  folder->disconnect();
  GetParam().meanwhile(service);
  folder->start_syncing();
  pass_time_until([&] { return must(folder->store().journal->counts()).queued == 0; });
  folder->stop_syncing();
  // Taken once syncing has stopped, so the count includes any repeated attempts after a lost
  // answer, and whatever comes on top belongs to the restart.
  const auto sent_before = sent();

  restart();
  pass_time_until([&] { return folder->in_sync(GetParam().file); });
  sync();
  auto made = service.tree();
  EXPECT_TRUE(shows(made));
  EXPECT_EQ(conflict_copies(), GetParam().copies);
  // The names of conflict copies depend on the device and the time, so they are removed before the
  // comparison. Their contents have been checked above, and the full tree was compared with the
  // folder first.
  std::erase_if(made, [](const auto& item) { return item.first.contains("(conflict "); });
  EXPECT_EQ(made, GetParam().made);
  EXPECT_EQ(sent(), sent_before);
}

TEST_F(LocalChanges, FinishJournalsEverythingWithoutWaiting) {
  service.put("/deleted", "first");
  service.put("/renamed", "first");
  service.put("/saved", "first");
  start();
  fs::remove(at("deleted"));
  fs::rename(at("renamed"), at("new name"));
  // Removed and written again within the hold, so finish() has to join the two into one save.
  // Journalled separately, they would put "saved" into the trash, which is expected to hold only
  // "deleted".
  fs::remove(at("saved"));
  write_file(at("saved"), "second");
  write_file(at("draft/deep/leaf"), "leaf");
  // Renamed before anything in it was journalled, so the service only hears of the final name
  // "tree".
  fs::rename(at("draft"), at("tree"));
  folder->disconnect();

  folder->mounted().finish({});
  EXPECT_EQ(folder->mounted().pending(), 0);
  folder->start_syncing();
  pass_time_until([&] { return folder->idle(); });
  EXPECT_EQ(service.tree(), (Tree{{"new name", "first"},
                                  {"saved", "second"},
                                  {"tree/", ""},
                                  {"tree/deep/", ""},
                                  {"tree/deep/leaf", "leaf"}}));
  EXPECT_EQ(service.trashed(), (Tree{{"deleted", "first"}}));
}

TEST_F(LocalChanges, AFileThatCouldNotBeJournalledIsListedUntilARetrySucceeds) {
  service.mkdir("/docs");
  start();
  const auto staged = folder->store().journal->staged_path(1).parent_path();
  // Without the folder for staged content the journal cannot take the file. fs::remove() deletes a
  // folder only if it is empty, so this has to come before anything is staged.
  fs::remove(staged);
  write_file(at("docs/a.txt"), "content");
  journal_all();
  EXPECT_THAT(folder->mounted().failed(), ElementsAre("a.txt"));

  fs::rename(at("docs"), at("papers"));
  journal_all();
  // The failed file is still listed after its folder has moved, so the retry below has to find it
  // at its new path.
  EXPECT_THAT(folder->mounted().failed(), ElementsAre("a.txt"));

  fs::create_directory(staged);
  folder->mounted().retry({});
  EXPECT_THAT(folder->mounted().failed(), IsEmpty());
  sync();
  EXPECT_TRUE(both_have({{"papers/", ""}, {"papers/a.txt", "content"}}));
}

TEST_F(LocalChanges, EditsFollowAFolderThatTheServiceRenames) {
  service.put("/docs/a.txt", "first");
  start();
  write_file(at("docs/a.txt"), "second");
  write_file(at("docs/new.txt"), "new");
  service.rename("/docs", "papers");
  // The rename arrives while both edits are still in their quiet period. They have to be
  // journalled against the folder's entry and not the path they were written under, or "docs"
  // would be created again.
  follow_feed();
  sync();
  EXPECT_TRUE(both_have({{"papers/", ""}, {"papers/a.txt", "second"}, {"papers/new.txt", "new"}}));
}

TEST_F(LocalChanges, AnEditedFileFollowsItsEntryOnceItHasSettled) {
  service.put("/a.txt", "first");
  start();
  write_file(at("a.txt"), "second");
  service.rename("/a.txt", "b.txt");
  // The rename has freed the name, so this is a new entry. Our pending edit belongs to the old one
  // and follows it to "b.txt", although the file still lies where the newcomer has to go.
  service.put("/a.txt", "newcomer");
  follow_feed();
  sync();
  EXPECT_TRUE(both_have({{"a.txt", "newcomer"}, {"b.txt", "second"}}));
}

TEST_F(LocalChanges, CopiesMadeWithTheirRecordsWhileDisconnectedAreNewEntries) {
  const std::map<std::string, std::string> ids = {{"/docs/a.txt", service.put("/docs/a.txt", "a")},
                                                  {"/f/y.txt", service.put("/f/y.txt", "y")},
                                                  {"/x.txt", service.put("/x.txt", "x")}};
  start();
  read_file(at("docs/a.txt"));
  folder->disconnect();
  // A file without data is a link that holds its record, so that its copy holds the same.
  for (const auto& [from, to] : {std::pair{"docs", "copy"}, {"f", "f copy"}, {"x.txt", "x copy"}}) {
    // With -a, cp keeps extended attributes and copies links as links, so each copy claims the
    // identity of its original. The restart has to sort out which of the two is the entry.
    ASSERT_EQ(support::run({{"cp", "-a", at(from), at(to)}}).code, 0);
  }
  write_file(at("copy/a.txt"), "edited");
  restart();
  sync();

  EXPECT_TRUE(both_have({{"copy/", ""},
                         {"copy/a.txt", "edited"},
                         {"docs/", ""},
                         {"docs/a.txt", "a"},
                         {"f/", ""},
                         {"f/y.txt", "y"},
                         {"f copy/", ""},
                         {"f copy/y.txt", "y"},
                         {"x copy", "x"},
                         {"x.txt", "x"}}));
  for (const auto& [path, id] : ids) EXPECT_EQ(service.id(path), id) << path;
  // One upload for each copied file: "copy/a.txt", "f copy/y.txt" and "x copy". The originals keep
  // their ids and are not sent.
  EXPECT_EQ(service.count(route::kUpload), 3);
}

TEST_F(LocalChanges, ACopyThatNeedsTheServiceIsTriedAgainLessOftenUntilTheServiceIsBack) {
  service.put("/x.txt", "x");
  start();
  folder->disconnect();
  ASSERT_EQ(support::run({{"cp", "-a", at("x.txt"), at("x copy")}}).code, 0);
  service.begin_outage();
  folder->start();

  // Each attempt downloads the content that the copy is to take.
  std::vector<base::Instant> attempts;
  pass_time_until([&] {
    // The condition also does the recording: whenever the number of downloads has grown, it notes
    // the time on the clock, until three attempts are known.
    if (service.count(route::kDownload) > attempts.size()) attempts.push_back(clock.now());
    return attempts.size() == 3;
  });
  EXPECT_THAT(folder->mounted().failed(), ElementsAre("x copy"));
  // The second wait is longer than the first; attempts at 0, 1 and 3 seconds would pass with waits
  // of 1 and 2.
  EXPECT_GT(attempts[2] - attempts[1], attempts[1] - attempts[0]);

  service.end_outage();
  pass_time_until([&] { return service.tree().contains("x copy"); });
  sync();
  EXPECT_TRUE(both_have({{"x copy", "x"}, {"x.txt", "x"}}));
  EXPECT_THAT(folder->mounted().failed(), IsEmpty());
}

TEST_F(LocalChanges, ACopyOfAFileThatChangedMeanwhileHasTheVersionItCopiedWhereThatIsKept) {
  service.put("/ours.txt", "first");
  service.put("/theirs.txt", "theirs");
  start({.evict_on_close = true});
  write_file(at("ours.txt"), "ours");
  sync();
  // Once it is in sync, its last close drops its data, which the cache keeps.
  pass_time_until([&] { return folder->in_sync("ours.txt"); });
  EXPECT_EQ(read_file(at("ours.txt")), "ours");
  ASSERT_TRUE(eventually([&] { return !folder->has_data("ours.txt"); }));
  folder->disconnect();
  for (const auto* name : {"ours", "theirs"}) {
    const auto from = at(fmt::format("{}.txt", name));
    ASSERT_EQ(support::run({{"cp", "-a", from, at(fmt::format("{} copy.txt", name))}}).code, 0);
    // After this, the service's current content is no longer what the copies were made from. Ours
    // can still come from the cache, but "theirs.txt" was never read here, so its copy gets the
    // current content and a line in the log.
    service.put(fmt::format("/{}.txt", name), "changed meanwhile");
  }
  restart();
  sync();

  EXPECT_TRUE(both_have({{"ours copy.txt", "ours"},
                         {"ours.txt", "changed meanwhile"},
                         {"theirs copy.txt", "changed meanwhile"},
                         {"theirs.txt", "changed meanwhile"}}));
  EXPECT_TRUE(logged("theirs copy.txt: the version that it copied is not at hand"));
}

TEST_F(LocalChanges, AReadOnlyKeySyncsNothingAndLosesNothing) {
  service.put("/a.txt", "first");
  service.put("/b.txt", "first");
  start({.grant = {.access = "R"}});
  // With a key that can only read, removing or renaming a synced file is refused at once, since
  // the service could never follow. Writing is allowed below, but the result stays local.
  EXPECT_EQ(error_from([&] { fs::remove(at("a.txt")); }), std::errc::permission_denied);
  EXPECT_EQ(error_from([&] { fs::rename(at("a.txt"), at("c")); }), std::errc::permission_denied);

  write_file(at("b.txt"), "ours");
  write_file(at("new.txt"), "ours");
  // A file that exists only here can be removed, unlike the synced ones above.
  fs::remove(write_file(at("scratch"), ""));
  service.put("/b.txt", "theirs");
  sync();

  EXPECT_TRUE(logged("new.txt: read-only key, not synced"));
  // "b.txt" keeps our content although the service has a newer one. As ours cannot be sent, not
  // even as a conflict copy, replacing it would lose the edit.
  EXPECT_TRUE(shows({{"a.txt", "first"}, {"b.txt", "ours"}, {"new.txt", "ours"}}));
  EXPECT_THAT(folder->mounted().local_only(), UnorderedElementsAre("b.txt", "new.txt"));
}

}  // namespace
}  // namespace vantorell_desktop_fs_cfapi
