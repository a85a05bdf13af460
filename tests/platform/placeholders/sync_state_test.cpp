/*
 * Checks how a placeholder's state follows its data: which changes put it out of sync, when the
 * provider's updates are refused as Busy, and that local writes survive updates, eviction and
 * disconnection. Tests typically take a revision, change the file through a shell, a descriptor or
 * a mapping, and then offer the provider's next step to root_.update. Marking a file as in sync
 * needs the revision of the data that was seen, and dropping its data needs a file that is in sync
 * and not in use, so several tests wait for a "closed" note first.
 */
#include <fcntl.h>
#include <sys/mman.h>

#include "platform/placeholders/connected_root.h"
#include "support/held_flushes.h"

namespace support {
namespace {

class SyncState : public ConnectedRoot {
 protected:
  cloud::Revision revision(const Path& path) { return must(root_.info(path)).revision; }

  // The new content is served as soon as this is called, before the update is applied. Dropping
  // the old data makes the next read fetch the new.
  cloud::Update new_version(const std::string& identity, const std::string& content) {
    return {.metadata = provider_.serve(identity, content), .dehydrate = true};
  }
};

TEST_F(SyncState, AWriteIsOnRecordEvenIfSizeAndTimeStay) {
  const auto path = add_downloaded("a", "remote");
  const auto seen = revision(path);
  // "1<>" opens without truncating, so only the first byte changes and "remote" becomes "Remote".
  // The touch puts back the provider's time, which leaves size and time as they were.
  shell("printf R 1<>a; touch -d @1700000000 a");
  ASSERT_TRUE(heard("closed a", 2));

  EXPECT_NE(revision(path), seen);
  EXPECT_EQ(kind_of(root_.update(path, {.mark_in_sync = seen})), Kind::Busy);
  EXPECT_EQ(kind_of(root_.update(path, {.dehydrate = true})), Kind::Busy);
  EXPECT_EQ(kind_of(root_.update(path, new_version("a", "other"))), Kind::Busy);
  EXPECT_EQ(kind_of(root_.remove(path)), Kind::Busy);

  provider_.disconnect();
  // The root is opened again after the provider has gone, so the state must not depend on the
  // connection.
  EXPECT_FALSE(must(must(cloud::SyncRoot::open(folder_, clock_))->info(path)).placeholder->in_sync);
  EXPECT_EQ(read_file(path), "Remote");
}

TEST_F(SyncState, AWriteIsUnderWayFromBeforeItsMarkUntilItIsDone) {
  const auto path = add_downloaded("a", "remote");
  const auto before = must(root_.info(path));
  HeldFlushes flushes(folder_);
  // The write blocks until the flushes are released, so it needs a process of its own; here it
  // would hang the test.
  Child writer({.arguments = {"bash", "-c", "printf L 1<>a"}, .folder = folder_});
  ASSERT_TRUE(flushes.await());

  const auto during = must(root_.info(path));
  EXPECT_TRUE(during.changing);
  EXPECT_FALSE(during.placeholder->in_sync);
  EXPECT_NE(during.revision, before.revision);
  EXPECT_EQ(read_file(must(root_.open_content(path))->path()), "remote");

  flushes.release();
  ASSERT_EQ(writer.wait().code, 0);
  const auto after = must(root_.info(path));
  EXPECT_FALSE(after.changing);
  // Had the revision stayed the same, a provider that uploaded "remote" during the write could
  // mark "Lemote" as in sync.
  EXPECT_NE(after.revision, during.revision);
  EXPECT_NE(after.revision, before.revision);
  EXPECT_EQ(read_file(must(root_.open_content(path))->path()), "Lemote");
}

TEST_F(SyncState, ALocalFileIsConvertedWhileOpenAndSettledWhenClosed) {
  std::optional file = open_file(folder_ / "a", O_RDWR | O_CREAT);
  must(file->write_at(0, "local"));
  const auto number = stat_of(folder_ / "a").st_ino;
  const auto seen = revision(folder_ / "a");
  const auto content = must(root_.open_content(folder_ / "a"));
  must(root_.convert(folder_ / "a", {"local:1"}));
  // The revision is current, but the file is still open for writing and could change again.
  EXPECT_EQ(kind_of(root_.update(folder_ / "a", {.mark_in_sync = seen})), Kind::Busy);

  const auto path = folder_ / "b";
  shell("mv a b");
  file.reset();
  // The file was renamed while open, so its close is noted under the new name.
  ASSERT_TRUE(heard("closed b"));
  // The length is given because the text holds a zero byte, at which a plain conversion would
  // stop.
  const cloud::Label label{"id", std::string("any\0\xFF bytes", 11)};
  // The revision was taken before the conversion and the rename, and neither may make it stale.
  must(root_.update(path, {.label = label, .mark_in_sync = seen}));
  must(root_.update(path, {.dehydrate = true}));

  EXPECT_EQ(state(path).label, label);
  EXPECT_EQ(stat_of(path).st_ino, number);
  // Content opened before the eviction stays readable, while opening it anew or reverting needs
  // data that is no longer there.
  EXPECT_EQ(read_file(content->path()), "local");
  EXPECT_FALSE(root_.open_content(path));
  EXPECT_FALSE(root_.revert(path));
}

TEST_F(SyncState, AFileThatWasSettledGoesOutOfSyncAgain) {
  const auto path = add_downloaded("a", "remote");
  const auto reader = open_file(path, O_RDONLY);
  // The second round starts from a file that was settled after a local write, not from a fresh
  // download. The reader stays open throughout.
  for (int round = 0; round < 2; ++round) {
    write_file(path, "local");
    EXPECT_FALSE(state(path).in_sync);
    update_once_closed(path, {.mark_in_sync = revision(path)});
    EXPECT_TRUE(state(path).in_sync);
  }
  must(root_.revert(path));
  EXPECT_FALSE(must(root_.info(path)).placeholder);
}

// One fallocate call, tried on 12,000 bytes. "reserve" ends at 4 + 20,000 and grows the file to
// 20,004, and "zero" grows it to 24,096. The other two keep the size at 12,000.
struct Allocation {
  const char* name;
  int mode;
  off_t offset;
  off_t length;
};

// Each reaches into the data; those that may grow the file reach past its end.
constexpr std::array kAllocations = {
    Allocation{"reserve", 0, 4, 20'000},
    Allocation{"reserve-within", FALLOC_FL_KEEP_SIZE, 0, 20'000},
    Allocation{"punch", FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 100, 8192},
    Allocation{"zero", FALLOC_FL_ZERO_RANGE, 4096, 20'000},
};

/// Puts back the time at which the provider made a file, so that only the record tells of a change.
constexpr std::array<timespec, 2> kUnchangedTimes{
    {{.tv_sec = 1'700'000'000}, {.tv_sec = 1'700'000'000}}};

TEST_F(SyncState, ReservingPunchingAndZeroingAreWritesAsOnALocalDisk) {
  const auto content = noise(12'000);
  for (const auto& [kind, mode, offset, length] : kAllocations) {
    for (const bool downloaded : {true, false}) {
      const auto name = fmt::format("{}{}", kind, downloaded ? "-downloaded" : "");
      SCOPED_TRACE(name);
      const auto path = downloaded ? add_downloaded(name, content) : provider_.add(name, content);
      // A plain copy gets the same call, so the local file system decides which size and bytes are
      // right.
      const auto plain = write_file(temp_ / name, content);
      const auto seen = revision(path);
      {
        // Such an open waits for no download.
        const auto file = open_file(path, O_WRONLY | O_NONBLOCK);
        ASSERT_EQ(error_number(::fallocate(file.handle(), mode, offset, length)), 0);
        EXPECT_FALSE(state(path).in_sync);
        ASSERT_EQ(error_number(::futimens(file.handle(), kUnchangedTimes.data())), 0);
        const auto local = open_file(plain, O_WRONLY);
        ASSERT_EQ(error_number(::fallocate(local.handle(), mode, offset, length)), 0);
      }
      // A downloaded file was fetched before the call. The other has not been read yet, so its one
      // fetch comes from the open and the allocation.
      EXPECT_EQ(provider_.count("fetch " + name), 1);
      EXPECT_NE(revision(path), seen);
      EXPECT_EQ(stat_of(path).st_size, stat_of(plain).st_size);
      // Compared as a bool so that a failure does not print thousands of bytes of noise.
      EXPECT_TRUE(read_file(path) == read_file(plain));
    }
  }
}

TEST_F(SyncState, AnOpenFileKeepsItsDataButTakesALabel) {
  const auto path = add_downloaded("a", "remote");
  std::optional reader = open_file(path, O_RDONLY);
  EXPECT_EQ(kind_of(root_.update(path, {.dehydrate = true})), Kind::Busy);
  EXPECT_EQ(kind_of(root_.update(path, new_version("a", "remote"))), Kind::Busy);
  // A label touches no data, so an open reader does not stand in its way.
  must(root_.update(path, {.label = cloud::Label{"a", "second"}}));

  reader.reset();
  ASSERT_TRUE(heard("closed a", 2));
  must(root_.update(path, {.dehydrate = true}));
  EXPECT_EQ(state(path).on_disk, 0);
  EXPECT_EQ(read_file(path), "remote");
  EXPECT_EQ(provider_.count("fetch a"), 2);
}

TEST_F(SyncState, WhatIsWrittenToAMappingIsNeverDropped) {
  const auto path = add_downloaded("a", "remote");
  // The descriptor is a temporary that closes at the end of this statement, so from here on only
  // the mapping keeps the file in use.
  auto* bytes = static_cast<char*>(
      ::mmap(nullptr, 6, PROT_READ | PROT_WRITE, MAP_SHARED, open_file(path, O_RDWR).handle(), 0));
  bytes[0] = 'R';
  EXPECT_EQ(kind_of(root_.update(path, {.dehydrate = true})), Kind::Busy);
  EXPECT_EQ(kind_of(root_.remove(path)), Kind::Busy);

  // The mapping outlives the connection, so its change must reach the file without the provider.
  provider_.disconnect();
  ::munmap(bytes, 6);
  EXPECT_EQ(read_file(path), "Remote");
  EXPECT_FALSE(state(path).in_sync);
}

TEST_F(SyncState, ChangesMadeWhileDisconnectedShowByThemselves) {
  for (const auto* name : {"edited", "restored", "copied", "touched", "renamed", "carried"}) {
    add_downloaded(name, "remote");
  }
  const auto absent = provider_.add("absent", "remote");
  // A change of mode or name is no change of data, so these files must still be in sync at the
  // end.
  shell("chmod 444 touched; touch touched; mv renamed \"renamed here\"");
  must(root_.rename(folder_ / "carried", folder_ / "carried here"));
  const auto seen = revision(folder_ / "edited");

  provider_.disconnect();
  EXPECT_FALSE(platform::read_file(absent));
  // Even O_CREAT fails, so a program cannot put an empty file in place of one that is merely not
  // downloaded.
  EXPECT_EQ(error_number(::open(absent.c_str(), O_WRONLY | O_CREAT, 0644)), ENOENT);
  EXPECT_EQ(shell("printf R 1<>edited; cp -a copied copy; mv absent moved; stat -c %a touched"),
            "444\n");
  // Only the change time, which no program can set, tells this edit.
  shell("time=$(stat -c %y restored); printf R 1<>restored; touch -d \"$time\" restored");
  provider_.connect();

  EXPECT_NE(revision(folder_ / "edited"), seen);
  // Putting the time back after connecting must not hide the edit made before it.
  shell("touch -d @1700000000 edited");
  EXPECT_FALSE(state(folder_ / "edited").in_sync);
  EXPECT_FALSE(state(folder_ / "restored").in_sync);
  EXPECT_TRUE(state(folder_ / "copied").in_sync);
  EXPECT_TRUE(state(folder_ / "touched").in_sync);
  EXPECT_TRUE(state(folder_ / "renamed here").in_sync);
  EXPECT_TRUE(state(folder_ / "carried here").in_sync);
  // cp -a copies attributes too, yet the copy must not pass for a second placeholder of the same
  // remote file.
  EXPECT_FALSE(must(root_.info(folder_ / "copy")).placeholder);
  // The label still holds the identity "absent", so the provider finds the content under the new
  // name.
  EXPECT_EQ(read_file(folder_ / "moved"), "remote");
}

TEST_F(SyncState, APlaceholderReadsBackAsItWasMadeOrIsRefused) {
  using namespace std::chrono;
  // The size is 2^50 bytes, none of them on disk, and the time lies far before 1970, so both must
  // be stored in full width.
  const cloud::Metadata metadata{.size = std::uint64_t{1} << 50,
                                 .time = sys_days(1601y / January / 1) + base::Ticks(1)};
  const cloud::Label label{noise(1000), "tag"};
  must(root_.create(folder_ / "a", metadata, label));
  // An identity of 1000 bytes was accepted, one of 4096 is refused for files and folders alike.
  // The listing below shows that a refusal leaves no "b" behind.
  EXPECT_FALSE(root_.create(folder_ / "b", {}, {std::string(4096, 'x')}));
  EXPECT_FALSE(root_.create(folder_ / "b", {.kind = cloud::ItemKind::Folder}, {noise(4096)}));

  const auto listed = must(root_.list(folder_));
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0].item.size, metadata.size);
  EXPECT_EQ(listed[0].item.modified, metadata.time);
  EXPECT_EQ(listed[0].item.placeholder->label, label);
}

TEST_F(SyncState, ProgramsSeeTheProvidersChangesAtOnce) {
  const auto path = add_downloaded("a", "the first version");
  const auto moved = add_downloaded("moved", "kept");
  const auto removed = add_downloaded("removed", "gone");
  const auto folder = provider_.add_folder("folder");
  const auto still_reading = open_file(removed, O_RDONLY);
  // There are four names in folder_ and none in the new folder.
  EXPECT_EQ(names_in(folder_).size() + names_in(folder).size(), 4);

  must(root_.update(path, new_version("a", "second")));
  must(root_.rename(moved, folder_ / "elsewhere"));
  must(root_.remove(removed));
  must(root_.remove(folder));
  provider_.add("new", "");

  // Each of these goes through a name that the kernel has cached.
  must(open_file(path, O_WRONLY | O_APPEND).write_at(0, "+"));
  // The old name must now make a new file; a stale entry would lead this write into "elsewhere".
  write_file(moved, "mine");
  write_file(removed, "mine");
  EXPECT_FALSE(platform::path_exists(folder));
  EXPECT_EQ(read_all(still_reading), "gone");

  // "new" is empty and would give grep no line to print, so it is only listed.
  const std::string script = "grep -r '' --exclude=new | sort; ls new";
  const std::string expected = "a:second+\nelsewhere:kept\nmoved:mine\nremoved:mine\nnew\n";
  EXPECT_EQ(shell(script), expected);
  provider_.disconnect();
  EXPECT_EQ(shell(script), expected);
}

TEST_F(SyncState, AReaderThatRacesUpdatesGetsOneWholeVersion) {
  // Each version tells its own length.
  const auto version = [](int number) {
    // version(2) is 6000 bytes of value 2, so the first byte tells the expected length, and a
    // mixture of two versions cannot compare equal.
    return std::string(3000 * number, static_cast<char>(number));
  };
  const auto path = provider_.add("a", version(1));
  std::atomic<int> last_read = 0;
  const std::jthread reader([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      const auto content = platform::read_file(path);
      ASSERT_TRUE(content) << content.error().text();
      ASSERT_TRUE(*content == version(content->at(0)));
      last_read = content->at(0);
      std::this_thread::yield();
    }
  });

  for (int round = 0; round < 40; ++round) {
    // Even rounds give 50, 52 up to 88 and odd ones 2, 4 up to 40, so the file shrinks and grows
    // in turn. No number comes twice, so last_read cannot match by an earlier read, and each fits
    // in a char.
    const int number = round % 2 == 0 ? 50 + round : 1 + round;
    const auto identity = std::to_string(number);
    auto update = new_version(identity, version(number));
    // Each version has its own identity, so a fetch begun under the old label still gets the old
    // content whole.
    update.label = {identity};
    update_once_closed(path, update);
    ASSERT_TRUE(eventually([&] { return last_read == number; }));
  }
}

TEST_F(SyncState, NoWriteIsLostToAProviderThatSettlesAndEvictsEagerly) {
  const auto path = provider_.add("a", "start");
  const std::jthread uploader([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::this_thread::yield();
      // The revision must be read before the content. A write that falls between them then makes
      // mark_in_sync fail, where the reverse order could settle data that was never uploaded.
      const auto item = must(root_.info(path));
      if (item.placeholder->in_sync) continue;
      provider_.serve("a", read_file(must(root_.open_content(path))->path()));
      std::ignore = root_.update(path, {.mark_in_sync = item.revision});
      // This is tried even if marking failed, since a file that is out of sync refuses to drop its
      // data.
      std::ignore = root_.update(path, {.dehydrate = true});
    }
  });

  std::string expected = "start";
  for (int round = 0; round < 30; ++round) {
    for (int i = 0; i < 5; ++i) {
      const auto line = fmt::format(" {}.{}", round, i);
      // With O_APPEND the write goes to the end of the file, whatever the offset. Each line opens
      // the file anew, which gives the uploader gaps in which to settle and evict.
      must(open_file(path, O_WRONLY | O_APPEND).write_at(0, line));
      expected += line;
    }
    ASSERT_TRUE(eventually([&] { return state(path).in_sync; }));
    // The data may have been evicted by now, so this read can depend on what the uploader served.
    ASSERT_EQ(read_file(path), expected);
  }
}

}  // namespace
}  // namespace support
