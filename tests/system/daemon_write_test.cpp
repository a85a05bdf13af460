#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/daemon_fixture.h"

namespace support {
namespace {

using namespace std::chrono_literals;

/// Longer than a file's quiet period, so that one that began just before a write ends within the
/// write's first flush.
constexpr auto kSlowFlush = 3s;

/// What a program does to a file that it holds open for writing, and what the file then holds.
struct Edit {
  const char* name;
  std::function<void(const platform::File&)> change;
  std::string result;
};

void PrintTo(const Edit& edit, std::ostream* out) { *out << edit.name; }

const Edit kInPlace{"InPlace", [](const platform::File& file) { must(file.write_at(0, "BASE")); },
                    "BASE"};

/// The file is never quiet in between, so what it held for a moment is no version of it.
const Edit kGrownAndCut{"GrownAndCutBack",
                        [](const platform::File& file) {
                          must(file.write_at(0, "base, and then some"));
                          std::this_thread::sleep_for(200ms);
                          ASSERT_EQ(::ftruncate(file.handle(), 5), 0);
                        },
                        "base,"};

/// A daemon on a slow disk: each flush of a file in the mount folder takes `kSlowFlush`. The
/// service has "a.txt", which the folder shows.
class SlowDisk : public DaemonFixture {
 protected:
  SlowDisk() {
    service.put("/a.txt", "base");
    Command daemon = machine.command({"daemon"});
    daemon.environment["LD_PRELOAD"] = SLOW_FLUSH;
    // Under ASan, the preloaded library comes before its runtime.
    daemon.environment["ASAN_OPTIONS"] += " verify_asan_link_order=0";
    daemon.environment["SLOW_FLUSH_FOLDER"] = std::filesystem::canonical(machine.folder("files"));
    daemon.environment["SLOW_FLUSH_MILLISECONDS"] = std::to_string(kSlowFlush / 1ms);
    machine.start(daemon);
    EXPECT_TRUE(eventually([&] { return platform::path_exists(pipe_file); }));
    mount_with("a.txt");
  }

  /// Has a program that has read the file set its time and then edit it in place. Setting the time
  /// begins the file's quiet period at once, as the reader's close does a moment later, and the
  /// period ends while the edit's first flush is still under way.
  void edit(const Edit& edit) const {
    ASSERT_EQ(read_file(file), "base");
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0), 0);
    edit.change(open_file(file, O_WRONLY));
  }

  std::vector<std::string> earlier_versions() const {
    std::vector<std::string> contents;
    for (const auto& version : service.versions("/a.txt")) contents.push_back(version.content);
    return contents;
  }

  const Path files = machine.home() / "files";
  const Path file = files / "a.txt";
};

class SlowDiskEdit : public SlowDisk, public testing::WithParamInterface<Edit> {};

TEST_P(SlowDiskEdit, IsSentOnceAsItEnds) {
  edit(GetParam());

  const Tree edited{{"a.txt", GetParam().result}};
  ASSERT_TRUE(service_reaches(edited));
  EXPECT_EQ(earlier_versions(), std::vector<std::string>{"base"});
  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");
  EXPECT_EQ(service.count(route::kReplace), 1U);
  EXPECT_EQ(read_tree(files), edited);
}

INSTANTIATE_TEST_SUITE_P(, SlowDiskEdit, testing::Values(kInPlace, kGrownAndCut),
                         [](const auto& edit) { return edit.param.name; });

TEST_F(SlowDisk, AnEditThatMeetsAnotherDevicesChangeIsOneConflictCopyOfWhatTheProgramWrote) {
  ASSERT_EQ(read_file(file), "base");
  machine.output_of({"pause", "1"});
  service.put("/a.txt", "theirs");
  edit(kInPlace);
  ASSERT_TRUE(reaches_state("paused, 1 unsynced (0 failed)"));
  machine.output_of({"resume", "1"});

  ASSERT_TRUE(eventually([&] { return service.tree().size() == 2; }));
  const Tree both = service.tree();
  // The conflict copy's name sorts first.
  const auto& [copy, ours] = *both.begin();
  EXPECT_THAT(copy, testing::StartsWith("a (conflict "));
  EXPECT_EQ(ours, "BASE");
  EXPECT_EQ(both.at("a.txt"), "theirs");
  EXPECT_TRUE(folder_reaches(files, both));
  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");
  EXPECT_EQ(service.tree(), both);
}

}  // namespace
}  // namespace support
