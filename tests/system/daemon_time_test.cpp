#include <algorithm>
#include <csignal>
#include <ctime>
#include <ranges>

#include <fcntl.h>
#include <sys/stat.h>

#include "system/daemon_fixture.h"

namespace support {
namespace {

using testing::IsEmpty;

/// 2001-01-01 00:00:00.123456789 UTC: finer than any time of the service.
constexpr timespec kProgramsTime{.tv_sec = 978'307'200, .tv_nsec = 123'456'789};

void set_time(const Path& file, timespec time) {
  const timespec times[] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, time};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

std::pair<std::time_t, long> time_of(const Path& file) {
  struct stat status{};
  EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
  return {status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

/// A time that a program sets on a file in the mount, which the service never hears of.
class ProgramsTime : public DaemonFixture {
 protected:
  /// Whether the service comes to hold the files with this content, and the mount to hear so.
  testing::AssertionResult uploaded(const std::vector<std::string>& names,
                                    std::string_view content) const {
    const auto holds = [&](const std::string& name) {
      return service.exists("/" + name) && service.content("/" + name) == content;
    };
    if (!eventually([&] { return std::ranges::all_of(names, holds); })) {
      return testing::AssertionFailure() << "the service lacks some of " << content;
    }
    return reaches_state("mounted");
  }

  /// Has the service change and the mount read its feed, twice over, and tells whether the folder
  /// comes to show that. By then it shows all that the mount had heard of the service before.
  testing::AssertionResult follows_the_service() {
    for (int round = 0; round < 2; ++round) {
      const auto name = fmt::format("later-{}.txt", ++changes_);
      service.put("/" + name, "later");
      machine.output_of({"pause", "1"});
      machine.output_of({"resume", "1"});
      if (!eventually([&] { return platform::path_exists(files / name); })) {
        return testing::AssertionFailure() << name << " never shows";
      }
    }
    return testing::AssertionSuccess();
  }

  Path files;

 private:
  int changes_ = 0;
};

TEST_F(ProgramsTime, StaysToTheNanosecondThroughAKillOrAStop) {
  struct Stop {
    int signal;
    bool echoed;  ///< Whether the feed has shown the upload before.
  };
  const Stop stops[] = {{SIGKILL, false}, {SIGKILL, true}, {SIGTERM, false}, {SIGTERM, true}};
  service.put("/old.txt", "old");
  files = mount_with("old.txt");

  for (const auto& [signal, echoed] : stops) {
    const auto name = fmt::format("g-{}-{}", signal, echoed);
    {
      std::optional<dev_service::Hold> feed;
      if (!echoed) feed.emplace(service.hold(route::kFeed, dev_service::Moment::Before, 100));
      write_file(files / name, "new");
      set_time(files / name, kProgramsTime);
      ASSERT_TRUE(uploaded({name}, "new"));
      if (echoed) {
        ASSERT_TRUE(follows_the_service());
      }
      machine.stop_daemon(signal);
    }
    ASSERT_EQ(state(), "mounted");
    ASSERT_TRUE(follows_the_service());

    EXPECT_EQ(time_of(files / name), std::pair(kProgramsTime.tv_sec, kProgramsTime.tv_nsec))
        << name;
    EXPECT_THAT(service.versions("/" + name), IsEmpty()) << name;
  }
  EXPECT_EQ(service.count(route::kUpload), std::size(stops));
  EXPECT_EQ(service.count(route::kReplace), 0U);
}

// rsync writes a temporary file, sets its time and renames it over the name. It takes a file
// whose size and time are unchanged for the same.
TEST_F(ProgramsTime, LetsASecondRsyncAfterAKillSendNothing) {
  constexpr int kFiles = 20;
  service.put("/old.txt", "old");
  files = mount_with("old.txt");
  const Path source = machine.folder("source");
  std::vector<std::string> names;
  for (int file = 0; file < kFiles; ++file) names.push_back(fmt::format("f{:02}.txt", file));
  const auto copy = [&] {
    const Outcome outcome = run(Command{
        .arguments = {"rsync", "-a", "--itemize-changes", source.native() + "/", files.native()}});
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    std::vector<std::string> sent;
    for (const auto line : std::views::split(outcome.out, '\n')) {
      if (std::string_view(line).starts_with(">f")) sent.emplace_back(std::string_view(line));
    }
    return sent;
  };

  // New files first, then new content for the same names.
  for (const std::string_view content : {"first", "second, and longer"}) {
    for (int file = 0; file < kFiles; ++file) {
      write_file(source / names[file], content);
      set_time(source / names[file], {kProgramsTime.tv_sec + file, kProgramsTime.tv_nsec});
    }
    ASSERT_EQ(copy().size(), kFiles);
    // The kill comes once each save has been sent and its hold has ended.
    ASSERT_TRUE(uploaded(names, content));
    machine.stop_daemon(SIGKILL);
    ASSERT_EQ(state(), "mounted");
    ASSERT_TRUE(follows_the_service());

    EXPECT_THAT(copy(), IsEmpty()) << content;
  }
  EXPECT_EQ(state(), "mounted");
  for (const auto& name : names) EXPECT_EQ(service.versions("/" + name).size(), 1U) << name;
}

}  // namespace
}  // namespace support
