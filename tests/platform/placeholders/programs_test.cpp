/*
 * Checks that programs can use the folder as if it were on a local disk. Common tools, odd system
 * calls and random changes act on the root, and two of the tests make the same changes in a plain
 * folder beside it and expect the same result there. The comparison of times is driven by two
 * tables, one of kinds of items and one of actions, and describes what moved in three letters.
 * Other tests let programs race each other or the provider, to show that nothing hangs or reads
 * half-saved content.
 */
#include <list>
#include <random>

#include <sys/file.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

#include "platform/placeholders/connected_root.h"

namespace support {
namespace {

using Programs = ConnectedRoot;

TEST_F(Programs, EverydayToolsWork) {
  provider_.add_folder("docs");
  provider_.add("docs/a.txt", "alpha\n");
  provider_.add("docs/empty", "");
  provider_.add("b.txt", "beta\n");

  // The archive lies outside the root and is made before sed runs, so back/b.txt still says beta.
  // As --sparse looks for holes, this also shows that a file without data is not archived as
  // zeros. The expected text starts with wal and 7 from sqlite3 and runs from the copied program,
  // then come the four files and the names that are left.
  EXPECT_EQ(shell(R"(tar --sparse -cf ../all.tar .
                     cp -r docs copy; mv copy/a.txt copy/c.txt; sed -i s/beta/gamma/ b.txt
                     git init -q; git add .; git -c user.name=n -c user.email=e commit -qm first
                     git gc -q; git fsck; git status --short
                     sqlite3 db 'pragma journal_mode=wal; create table t(x); insert into t values(7)'
                     sqlite3 db 'select x from t'
                     cp /bin/echo program; ./program runs
                     rm -r docs .git db program; mkdir back; tar -C back -xf ../all.tar
                     cat b.txt copy/c.txt back/b.txt back/docs/a.txt; ls -A)"),
            "wal\n7\nruns\ngamma\nalpha\nbeta\nalpha\nb.txt\nback\ncopy\n");
}

TEST_F(Programs, WhatCannotBeKeptFailsAtOnce) {
  const auto file = add_downloaded("file", "data");
  const auto other = folder_ / "other";
  EXPECT_EQ(error_number(::symlink("file", other.c_str())), EPERM);
  EXPECT_EQ(error_number(::link(file.c_str(), other.c_str())), EPERM);
  EXPECT_EQ(error_number(::mkfifo(other.c_str(), 0600)), EPERM);
  EXPECT_EQ(error_number(::open(folder_.c_str(), O_TMPFILE | O_WRONLY, 0600)), EOPNOTSUPP);
  EXPECT_EQ(error_number(::chown(file.c_str(), 12345, -1)), EPERM);
  EXPECT_EQ(error_number(::setxattr(file.c_str(), "user.note", "x", 1, 0)), EOPNOTSUPP);
  EXPECT_EQ(error_number(::listxattr(file.c_str(), nullptr, 0)), EOPNOTSUPP);

  auto metadata = provider_.serve("launcher", "text");
  metadata.read_only = true;
  must(root_.create(other, metadata, {"launcher"}));
  EXPECT_EQ(mode_of(other) & 0222, 0);
  EXPECT_EQ(error_number(::open(other.c_str(), O_WRONLY)), EACCES);
  EXPECT_EQ(error_number(::truncate(other.c_str(), 0)), EACCES);
  EXPECT_EQ(read_file(other), "text");
}

TEST_F(Programs, ALinkFoundInTheFolderLeadsNowhere) {
  const auto secret = write_file(temp_ / "outside/secret", "secret");
  provider_.disconnect();
  // The links can only be made while disconnected, since a connected folder refuses symlink.
  shell("ln -s ../outside folder; ln -s ../outside/secret file");
  provider_.connect();

  // Nothing may reach outside the root, neither through a link nor through a path with two dots. A
  // link is just reported as an item of another kind.
  EXPECT_FALSE(platform::read_file(folder_ / "file"));
  EXPECT_EQ(must(root_.info(folder_ / "file")).kind, cloud::ItemKind::Other);
  EXPECT_FALSE(root_.open_content(folder_ / "file"));
  EXPECT_FALSE(root_.convert(folder_ / "file", {"id"}));
  EXPECT_FALSE(root_.list(folder_ / "folder"));
  EXPECT_FALSE(root_.create(folder_ / "folder/new", {}, {"id"}));
  EXPECT_FALSE(root_.info(folder_ / "../outside/secret"));

  shell("rm file folder");
  EXPECT_THAT(names_in(secret.parent_path()), ElementsAre("secret"));
}

TEST_F(Programs, AnOpenFileOutlivesItsName) {
  const auto path = provider_.add("a", "remote");
  std::optional file = open_file(path, O_RDONLY);
  // The data is not there yet, so the later read has to fetch the content of the deleted file,
  // although b now names another one.
  shell("mv a b; rm b; echo other >b");
  EXPECT_EQ(read_all(*file), "remote");
  file.reset();
  EXPECT_TRUE(heard("closed b (deleted)"));

  file = open_file(folder_ / "scratch", O_RDWR | O_CREAT);
  shell("rm scratch");
  must(file->write_at(0, "scratch"));
  must(file->flush());
  // On a file without a name, 3 of the 7 bytes stay and the mode becomes 0400. A link count of 0
  // shows that it is truly nameless.
  EXPECT_EQ(error_number(::ftruncate(file->handle(), 3)), 0);
  EXPECT_EQ(error_number(::fchmod(file->handle(), 0400)), 0);
  struct stat status{};
  ::fstat(file->handle(), &status);
  EXPECT_EQ(std::tuple(status.st_nlink, status.st_mode), std::tuple(0, S_IFREG | 0400));
  EXPECT_EQ(read_all(*file), "scr");
}

TEST_F(Programs, LocksAndFreeSpaceAreThoseOfALocalDisk) {
  const auto path = provider_.add("a", "remote");
  const auto holder = open_file(path, O_RDONLY);
  must(holder.try_lock());
  // It is the separate opening of the file that conflicts, even within one process.
  EXPECT_EQ(kind_of(open_file(path, O_RDONLY).try_lock()), Kind::Busy);
  EXPECT_EQ(std::filesystem::space(folder_).capacity,
            std::filesystem::space(temp_.path()).capacity);
}

/// The access, modification and change times of an item.
struct Times {
  timespec accessed;
  timespec modified;
  timespec changed;

  /// Which of them differ from `before`, as in "a-c".
  std::string moved_since(const Times& before) const {
    // Tells that a time differs, not in which direction, so setting it back to the past counts as
    // a move too.
    const auto moved = [](const timespec& now, const timespec& then, char name) {
      return now.tv_sec == then.tv_sec && now.tv_nsec == then.tv_nsec ? '-' : name;
    };
    return {moved(accessed, before.accessed, 'a'), moved(modified, before.modified, 'm'),
            moved(changed, before.changed, 'c')};
  }

  bool operator==(const Times& other) const { return other.moved_since(*this) == "---"; }
};

// GoogleTest finds this by its name and prints the times with it when a comparison fails.
// Nanoseconds are padded, so 5 seconds and 123 nanoseconds read 5.000000123.
void PrintTo(const Times& times, std::ostream* out) {
  *out << fmt::format("a {}.{:09} m {}.{:09} c {}.{:09}", times.accessed.tv_sec,
                      times.accessed.tv_nsec, times.modified.tv_sec, times.modified.tv_nsec,
                      times.changed.tv_sec, times.changed.tv_nsec);
}

Times times_of(const Path& path) {
  const auto status = stat_of(path);
  return {status.st_atim, status.st_mtim, status.st_ctim};
}

int touch(const Path& path, timespec accessed, timespec modified) {
  const std::array times{accessed, modified};
  return error_number(::utimensat(AT_FDCWD, path.c_str(), times.data(), 0));
}

// utimensat reads these two nanosecond values as commands, the present time and no change, and
// ignores the seconds.
constexpr timespec kNow{.tv_nsec = UTIME_NOW};
constexpr timespec kKept{.tv_nsec = UTIME_OMIT};
constexpr timespec kLongAgo{.tv_sec = 1'600'000'000, .tv_nsec = 123};
constexpr timespec kEarlier{.tv_sec = 1'650'000'000};

// Truncating and writing make sense only for files, and adding an item only for folders.
enum class Applies { ToAll, ToFiles, ToFolders };

struct TimesCase {
  const char* what;
  std::function<int(const Path&)> act;
  // The times that the change has to move, in the form of moved_since().
  const char* moved;
  Applies applies = Applies::ToAll;
};

struct ItemKind {
  const char* name;
  std::function<Path(const std::string&)> make;
  bool is_folder = false;
};

// The rename case uses this name, and the test looks here when the old one is gone: 7 becomes
// 7.moved.
Path moved_to(const Path& path) { return path.string() + ".moved"; }

const std::vector<TimesCase> kTimesCases = {
    {"touch -a", [](const Path& path) { return touch(path, kNow, kKept); }, "a-c"},
    {"touch -m", [](const Path& path) { return touch(path, kKept, kNow); }, "-mc"},
    {"touch -d", [](const Path& path) { return touch(path, kLongAgo, kLongAgo); }, "amc"},
    {"chmod", [](const Path& path) { return error_number(::chmod(path.c_str(), 0700)); }, "--c"},
    {"rename",
     [](const Path& path) { return error_number(::rename(path.c_str(), moved_to(path).c_str())); },
     "--c"},
    {"truncate", [](const Path& path) { return error_number(::truncate(path.c_str(), 3)); }, "-mc",
     Applies::ToFiles},
    {"O_TRUNC",
     [](const Path& path) {
       open_file(path, O_WRONLY | O_TRUNC);
       return 0;
     },
     "-mc", Applies::ToFiles},
    {"write",
     [](const Path& path) {
       // The temporary file stays open until the end of the statement, so pwrite still has its
       // handle.
       return error_number(::pwrite(open_file(path, O_WRONLY).handle(), "R", 1, 0));
     },
     "-mc", Applies::ToFiles},
    {"add an item",
     [](const Path& path) {
       write_file(path / "item", "");
       return 0;
     },
     "-mc", Applies::ToFolders},
};

TEST_F(Programs, TimesMoveAsOnALocalDisk) {
  const auto plain = temp_ / "plain";
  // Each kind of item starts with its access and modification times in the past.
  const std::vector<ItemKind> kinds = {
      {"downloaded", [&](const std::string& name) { return add_downloaded(name, "remote"); }},
      {"without data", [&](const std::string& name) { return provider_.add(name, "remote"); }},
      {"local", [&](const std::string& name) { return write_file(folder_ / name, "remote"); }},
      {"folder", [&](const std::string& name) { return provider_.add_folder(name); }, true},
  };
  // Every case gets a fresh item with a name of its own. Three kinds of files with 8 cases each
  // and the folder with 6 make 30.
  int count = 0;
  for (const auto& kind : kinds) {
    for (const auto& [what, act, moved, applies] : kTimesCases) {
      // Skips what does not fit the kind. ToAll matches neither side and so runs for both.
      if (applies == (kind.is_folder ? Applies::ToFiles : Applies::ToFolders)) continue;
      const auto name = std::to_string(++count);
      const auto ours = kind.make(name);
      const auto theirs = plain / name;
      if (kind.is_folder) {
        must(platform::create_private_folders(theirs));
      } else {
        write_file(theirs, "remote");
      }
      ASSERT_EQ(touch(theirs, kEarlier, kEarlier), 0);
      // Placeholders already have old times from the provider, but a file just written here has to
      // be set back.
      if (!must(root_.info(ours)).placeholder) {
        ASSERT_EQ(touch(ours, kEarlier, kEarlier), 0);
      }

      const auto before = times_of(ours);
      ASSERT_EQ(act(ours), 0) << kind.name << ", " << what;
      const auto after = times_of(platform::path_exists(ours) ? ours : moved_to(ours));
      const auto plain_before = times_of(theirs);
      ASSERT_EQ(act(theirs), 0) << what;
      const auto plain_after = times_of(platform::path_exists(theirs) ? theirs : moved_to(theirs));

      // The plain folder confirms the expected letters first, so a wrong table shows up apart from
      // a wrong root.
      EXPECT_EQ(plain_after.moved_since(plain_before), moved) << what;
      EXPECT_EQ(after.moved_since(before), moved) << kind.name << ", " << what;
    }
  }
}

TEST_F(Programs, DownloadsAndEvictionsMoveNoTimeAndTheProviderSeesOnlyTheModification) {
  const auto folder = provider_.add_folder("docs");
  const auto path = provider_.add("docs/a", "remote");
  const auto untouched = times_of(path);
  EXPECT_EQ(untouched, (Times{untouched.modified, untouched.modified, untouched.modified}));
  // The access time now lies before the modification time, a state in which a relatime mount would
  // update it on the next read.
  ASSERT_EQ(touch(path, kLongAgo, kKept), 0);
  ASSERT_EQ(error_number(::chmod(path.c_str(), 0640)), 0);
  const auto set = times_of(path);
  ASSERT_EQ(set.moved_since(untouched), "a-c");

  // Neither a download, an eviction nor a new connection moves a time of the file, its folder or
  // the root.
  const auto all_times = [&] {
    return std::vector{times_of(path), times_of(folder), times_of(folder_)};
  };
  const auto seen = all_times();
  EXPECT_EQ(read_file(path), "remote");
  EXPECT_EQ(all_times(), seen);
  update_once_closed(path, {.dehydrate = true});
  EXPECT_EQ(all_times(), seen);
  provider_.disconnect();
  provider_.connect();
  EXPECT_EQ(all_times(), seen);
  EXPECT_EQ(read_file(path), "remote");
  EXPECT_EQ(all_times(), seen);

  const auto item = must(root_.info(path));
  // The new access time and mode were local affairs: the provider still sees its own modification
  // time and a file in sync.
  EXPECT_EQ(item.modified, ScriptedProvider::kTime);
  EXPECT_TRUE(item.placeholder->in_sync);
}

TEST_F(Programs, AReaderNeverFailsWhileAnotherProgramSavesByRenaming) {
  const auto path = write_file(folder_ / "a", "0");
  auto saver = std::async([&] {
    for (int i = 1; i <= 300; ++i) {
      // A rename replaces the old file in one step, so a reader finds either the old number or the
      // next one.
      must(platform::rename_path(write_file(folder_ / "new", std::to_string(i)), path));
    }
  });
  while (saver.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    ASSERT_NE(read_file(path), "");
  }
  saver.get();
}

// There are only 8 names, 0 to 3 in the folder and in sub, so the steps often meet the same file.
Path random_path(const Path& folder, std::mt19937_64& random) {
  return (random() % 2 == 0 ? folder : folder / "sub") / std::to_string(random() % 4);
}

/// Makes one random change, and tells what came of it.
std::string random_step(const Path& folder, std::uint64_t seed) {
  // The same seed gives the same step in either folder, so the two results can be compared.
  std::mt19937_64 random(seed);
  const auto path = random_path(folder, random);
  const auto size = random() % 40'000;
  const auto offset = static_cast<off_t>(random() % 200'000);
  const auto write = [&](int flags) {
    const File file(::open(path.c_str(), O_WRONLY | flags, 0644));
    return error_number(::pwrite(file.handle(), noise(size, seed).data(), size, offset));
  };
  // Gives the content seen through a mapping and, for an even size, then raises one byte. The
  // offset is wrapped to the length: 2500 in a file of 1000 bytes becomes 500.
  const auto through_mapping = [&] -> std::string {
    const File file(::open(path.c_str(), O_RDWR | O_NONBLOCK));
    const auto length = file.size().value_or(0);
    if (length == 0) return "empty";
    auto* bytes = static_cast<char*>(
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, file.handle(), 0));
    std::string seen(bytes, length);
    if (size % 2 == 0) ++bytes[offset % length];
    // Unmapping would write it back with this process's memory locked, which the provider needs.
    ::msync(bytes, length, MS_SYNC);
    ::munmap(bytes, length);
    return seen;
  };
  switch (random() % 9) {
    case 0: return std::to_string(write(O_CREAT));
    case 1: return std::to_string(write(O_NONBLOCK));
    // On Linux, pwrite to a file opened with O_APPEND ignores the offset and writes at the end.
    case 2: return std::to_string(write(O_CREAT | O_APPEND));
    case 3: return std::to_string(write(O_CREAT | O_TRUNC));
    case 4: return std::to_string(error_number(::truncate(path.c_str(), offset)));
    case 5:
      return std::to_string(
          error_number(::rename(path.c_str(), random_path(folder, random).c_str())));
    case 6: return std::to_string(error_number(::unlink(path.c_str())));
    case 7: return through_mapping();
    default: return platform::read_file(path).value_or("missing");
  }
}

TEST_F(Programs, RandomChangesEndAsInAPlainFolder) {
  const auto plain = temp_ / "plain";
  provider_.add_folder("sub");
  for (std::uint64_t seed = 0; seed < 1000; ++seed) {
    // Now and then, the gaps are filled with placeholders without data.
    for (int i = 0; seed % 25 == 0 && i < 8; ++i) {
      const auto name = fmt::format("{}{}", i < 4 ? "sub/" : "", i % 4);
      if (platform::path_exists(plain / name)) continue;
      // The length runs from 1 to 150,000, so none is empty. Seed 25 gives 25 * 211 = 5275, hence
      // 5276 bytes.
      const auto content = noise(1 + seed * 211 % 150'000, seed + i);
      const auto identity = fmt::format("{}:{}", seed, i);
      must(root_.create(folder_ / name, provider_.serve(identity, content), {identity}));
      write_file(plain / name, content);
    }
    ASSERT_TRUE(random_step(folder_, seed) == random_step(plain, seed)) << "step " << seed;
  }
  // The first comparison reads through the mount and fetches what is still missing, the second
  // reads what is really on the disk.
  shell("diff -r . ../plain");
  provider_.disconnect();
  shell("diff -r . ../plain");
}

TEST_F(Programs, AProviderThatChangesEverythingAndDisconnectsLeavesNobodyHanging) {
  provider_.add_folder("sub");
  const cloud::Metadata metadata = provider_.serve("any", noise(20'000));
  // These may fail, as the programs move the same items, so the caller ignores the results. Only
  // the first move of sub must succeed, and it is moved back at once so that the paths stay valid.
  const auto change_at_random = [&](std::mt19937_64& random) {
    const auto path = random_path(folder_, random);
    switch (random() % 6) {
      case 0: return root_.rename(path, random_path(folder_, random));
      case 1: return root_.remove(path);
      case 2: return root_.update(path, {.metadata = metadata, .dehydrate = true});
      case 3: return root_.set_pin_state(path, PinState::Pinned);
      case 4:
        must(root_.rename(folder_ / "sub", folder_ / "away"));
        return root_.rename(folder_ / "away", folder_ / "sub");
      default: return root_.create(path, metadata, {"any"});
    }
  };

  std::mt19937_64 random(1);
  for (int round = 0; round < 5; ++round) {
    std::list<Child> programs;
    for (int i = 0; i < 3; ++i) {
      // stat fails once the mount is gone, which ends the loop. Without that, the wait below would
      // not return.
      programs.emplace_back(Command{.arguments = {"bash", "-c", R"(
        while stat -f .; do
          ls -lR
          a=sub/$((RANDOM % 4)) b=$((RANDOM % 4))
          : <$a; read <$b; echo >>$a; mv $a $b; read <$b; rm $b
        done)"},
                                    .folder = folder_});
    }
    // Ten more deletions must reach the provider, which proves that the programs get through while
    // it changes things.
    const auto enough = provider_.calls({"delete"}).size() + 10;
    EXPECT_TRUE(eventually([&] {
      for (int i = 0; i < 10; ++i) std::ignore = change_at_random(random);
      return provider_.calls({"delete"}).size() >= enough;
    }));
    // The disconnect falls in the middle of the programs' work, and wait() returns only if none of
    // them hangs.
    provider_.disconnect();
    for (auto& program : programs) program.wait();
    provider_.connect();
  }
}

}  // namespace
}  // namespace support
