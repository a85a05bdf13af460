/*
 * Exercises file helpers on a real disk: durable writes, copying, reading, locking and the check
 * of a private folder. Files under /proc serve where size or ownership matters, and one check
 * changes the effective user for a moment when the tests run as root.
 */
#include "platform/file.h"

#include <array>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/scope_exit.h"
#include "platform/folders.h"
#include "support/files.h"
#include "support/must.h"

namespace platform {
namespace {

using Kind = base::IoError::Kind;
using support::must;

// Needs root, since only then can the effective user be changed and set back. The result is made
// before the guard restores root.
auto as_another_user(std::invocable auto action) {
  constexpr uid_t kNobody = 65534;
  EXPECT_EQ(::seteuid(kNobody), 0);
  const base::ScopeExit come_back([] { EXPECT_EQ(::seteuid(0), 0); });
  return action();
}

class Files : public testing::Test {
 protected:
  support::TempFolder folder;
};

TEST_F(Files, DurableWriteIsPrivateEvenOverALeftover) {
  must(create_private_folders(folder / "a/b/"));
  // The leftover has the name of the temporary file and wider permissions, which must not pass to
  // the key.
  support::write_file(folder / "a/b/key.tmp", "readable by all");

  must(write_durably(folder / "a/b/key", "secret"));

  EXPECT_EQ(must(read_file(folder / "a/b/key")), "secret");
  EXPECT_EQ(support::mode_of(folder / "a"), 0700);
  EXPECT_EQ(support::mode_of(folder / "a/b/key"), 0600);
}

TEST_F(Files, FailedDurableWriteLeavesNoTemporaryFile) {
  // This makes "key" a folder with something in it, which a file cannot replace, so the write
  // fails at its last step.
  support::write_file(folder / "key/in the way", "");

  EXPECT_FALSE(write_durably(folder / "key", "secret"));
  EXPECT_EQ(support::names_in(folder.path()), std::set<std::string>{"key"});
}

TEST_F(Files, CopyAndReadDoNotTrustTheReportedSize) {
  const auto content = support::noise(300'000);
  must(platform::copy_file(support::write_file(folder / "from", content), folder / "to"));
  EXPECT_EQ(must(read_file(folder / "to")), content);

  // Files in /proc report a size of zero but do have content. The target still holds 300,000
  // bytes, which must not show behind the six new ones.
  must(platform::copy_file("/proc/sys/kernel/ostype", folder / "to"));
  EXPECT_EQ(must(read_file(folder / "to")), "Linux\n");
  EXPECT_EQ(must(read_file("/proc/sys/kernel/ostype")), "Linux\n");
}

TEST_F(Files, ReadingLeavesTheAccessTimeOfOurOwnFileAndReadsAnotherUsersAsItIs) {
  // A time this old would be moved by an ordinary read even on a relatime mount, which updates
  // access times older than a day.
  constexpr time_t kLongAgo = 978'307'200;
  const auto path = support::write_file(folder / "from", "content");
  const std::array long_ago{timespec{.tv_sec = kLongAgo}, timespec{.tv_nsec = UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), long_ago.data(), 0), 0);
  EXPECT_EQ(must(read_file(path)), "content");
  must(platform::copy_file(path, folder / "to"));
  struct stat status{};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_atim.tv_sec, kLongAgo);

  // Only the owner of a file may read it without moving its access time.
  const auto others = [] { return read_file("/proc/sys/kernel/ostype"); };
  // Root owns this file, so a run as root must first become someone else to be refused as an
  // owner.
  EXPECT_EQ(must(::geteuid() == 0 ? as_another_user(others) : others()), "Linux\n");
}

TEST_F(Files, LockIsHeldUntilTheFileIsClosed) {
  const auto second = must(File::open(folder / "lock", File::Mode::Write));
  {
    const auto first = must(File::open(folder / "lock", File::Mode::Write));
    must(first.try_lock());
    // Both handles belong to this process and still exclude each other, so the lock goes with the
    // opened file.
    EXPECT_EQ(second.try_lock().error().kind(), Kind::Busy);
  }
  EXPECT_TRUE(second.try_lock());
}

TEST_F(Files, LinkToAFolderIsNotOurOwnFolder) {
  // The target itself passes the check, so a refusal can only be due to the link.
  std::filesystem::create_directory_symlink(folder.path(), folder / "link");

  EXPECT_TRUE(check_own_folder(folder.path()));
  EXPECT_FALSE(check_own_folder(folder / "link"));
}

}  // namespace
}  // namespace platform
