#include <algorithm>
#include <array>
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

/// A daemon on a slow disk: each flush of a file in the mount folder takes `flush`. The service has
/// "a.txt", which the folder shows.
class SlowDisk : public DaemonFixture {
 protected:
  explicit SlowDisk(std::chrono::milliseconds flush = kSlowFlush) {
    service.put("/a.txt", "base");
    machine.start(slowed(machine.command({"daemon"}), flush));
    EXPECT_TRUE(eventually([&] { return platform::path_exists(pipe_file); }));
    mount_with("a.txt");
  }

  /// The program, on the same disk.
  Command slowed(Command program, std::chrono::milliseconds flush) const {
    program.environment["LD_PRELOAD"] = SLOW_FLUSH;
    // Under ASan, the preloaded library comes before its runtime.
    program.environment["ASAN_OPTIONS"] += " verify_asan_link_order=0";
    program.environment["SLOW_FLUSH_FOLDER"] = std::filesystem::canonical(machine.folder("files"));
    program.environment["SLOW_FLUSH_MILLISECONDS"] = std::to_string(flush / 1ms);
    return program;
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

/// How long a flush takes where programs save files.
constexpr auto kSaveFlush = 2s;

/// A program that saves "a.txt" anew: `run(test, N)` makes its Nth version. What the file holds
/// afterwards is what the program wrote.
struct Save {
  const char* name;
  std::function<void(const class SlowSave& test, int version)> run;
};

void PrintTo(const Save& save, std::ostream* out) { *out << save.name; }

class SlowSave : public SlowDisk, public testing::WithParamInterface<Save> {
 public:
  SlowSave() : SlowDisk(kSaveFlush) {}

  using SlowDisk::file;
  using SlowDisk::files;

  /// Runs the program on the slow disk, in the mount folder, to its end.
  void run(Arguments arguments) const {
    Command program{.arguments = std::move(arguments), .folder = files};
    const Outcome outcome = support::run(slowed(std::move(program), kSaveFlush));
    ASSERT_EQ(outcome.code, 0) << outcome.err;
  }

  /// Writes a new file, and renames it over "a.txt" after `pause`.
  void rename_over_after(std::chrono::milliseconds pause, int version) const {
    const Path temporary = files / "a.txt.tmp";
    write_file(temporary, fmt::format("version {}", version));
    std::this_thread::sleep_for(pause);
    std::filesystem::rename(temporary, file);
  }
};

const std::array kSaves = {
    Save{"RenamesOverThreeSecondsAfterItsLastWrite",
         [](const SlowSave& test, int version) { test.rename_over_after(3s, version); }},
    Save{"FlushesThenRenames",
         [](const SlowSave& test, int version) {
           // As the program's own flush on the slow disk.
           test.rename_over_after(kSaveFlush, version);
         }},
    Save{"WritesTheNewFileForSevenSeconds",
         [](const SlowSave& test, int version) {
           const Path backup = test.files / "a.txt~";
           std::filesystem::rename(test.file, backup);
           const auto file = open_file(test.file, O_WRONLY | O_CREAT);
           for (int piece = 0; piece < 14; ++piece) {
             must(file.write_at(piece, std::to_string(version % 10)));
             std::this_thread::sleep_for(500ms);
           }
           std::filesystem::remove(backup);
         }},
    Save{"AsSed",
         [](const SlowSave& test, int version) {
           test.run({"sed", "-i", fmt::format("s/.*/version {}/", version), "a.txt"});
         }},
    Save{"AsVimWithABackup",
         [](const SlowSave& test, int version) {
           test.run({"vim", "-u", "NONE", "-i", "NONE", "-n", "-es", "--cmd",
                     "set nocompatible backupcopy=no", "-c",
                     fmt::format("%s/.*/version {}/", version), "-c", "wq", "a.txt"});
         }},
    Save{"AsVim",
         [](const SlowSave& test, int version) {
           test.run({"vim", "-u", "NONE", "-i", "NONE", "-n", "-es", "--cmd", "set nocompatible",
                     "-c", fmt::format("%s/.*/version {}/", version), "-c", "wq", "a.txt"});
         }},
};

INSTANTIATE_TEST_SUITE_P(, SlowSave, testing::ValuesIn(kSaves),
                         [](const auto& save) { return save.param.name; });

TEST_P(SlowSave, KeepsTheEntryAndEveryVersion) {
  const auto id = service.id("/a.txt");
  std::vector<std::string> written{"base"};
  for (int version = 1; version <= 2; ++version) {
    GetParam().run(*this, version);
    written.push_back(read_file(file));
    ASSERT_TRUE(service_reaches({{"a.txt", written.back()}}));
  }

  EXPECT_EQ(service.id("/a.txt"), id);
  written.pop_back();
  std::ranges::reverse(written);  // The newest comes first.
  EXPECT_EQ(earlier_versions(), written);
  EXPECT_FALSE(service.trashed().contains("a.txt"));
  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");
  EXPECT_EQ(service.id("/a.txt"), id);
}

}  // namespace
}  // namespace support
