#include <filesystem>
#include <optional>

#include "system/daemon_fixture.h"

// An editor renames a file that has no data to a backup, and writes the file anew. The backup needs
// the old content before it can be a file of its own; until then the save waits, and nothing else.
namespace support {
namespace {

using testing::ElementsAre;

/// What keeps the backup's content from coming for a while.
enum class Delay { Stalled, ServiceAway };

void PrintTo(Delay delay, std::ostream* out) {
  *out << (delay == Delay::Stalled ? "Stalled" : "ServiceAway");
}

class BackupWithoutData : public DaemonFixture, public testing::WithParamInterface<Delay> {};

INSTANTIATE_TEST_SUITE_P(, BackupWithoutData, testing::Values(Delay::Stalled, Delay::ServiceAway),
                         testing::PrintToStringParamName());

TEST_P(BackupWithoutData, HoldsUpNothingBesideItAndLeavesTheEntryWithTheSave) {
  const std::string id = service.put("/a.txt", "first");
  service.put("/x.txt", "x");
  // Nothing is kept once closed, so the file has no data.
  const Path files = mount_with("a.txt", "off");
  std::optional<dev_service::Hold> download;
  if (GetParam() == Delay::Stalled) {
    download.emplace(service.hold(route::kDownload));
  } else {
    service.begin_outage();
  }
  const auto end_delay = [&] { download ? download->release() : service.end_outage(); };

  std::filesystem::rename(files / "a.txt", files / "a.txt~");
  write_file(files / "a.txt", "second");
  if (download) {
    ASSERT_TRUE(download->await());
  } else {
    // Tried again, after the rename would have been journalled if it had not waited for the save.
    ASSERT_TRUE(eventually([&] { return service.count(route::kDownload) >= 2; }));
  }
  // The rename, and the file that is to take the entry back.
  EXPECT_TRUE(reaches_state("mounted, 2 unsynced (0 failed)"));

  EXPECT_TRUE(is_over_beside(
      [&] {
        EXPECT_EQ(names_in(files).size(), 3);
        std::filesystem::create_directory(files / "new");
        std::filesystem::rename(files / "x.txt", files / "y.txt");
        write_file(files / "new/local.txt", "local");
      },
      end_delay));
  end_delay();

  EXPECT_TRUE(service_reaches(
      {{"a.txt", "second"}, {"new/", ""}, {"new/local.txt", "local"}, {"y.txt", "x"}}));
  EXPECT_EQ(service.id("/a.txt"), id);
  std::vector<std::string> earlier;
  for (const auto& version : service.versions("/a.txt")) earlier.push_back(version.content);
  EXPECT_THAT(earlier, ElementsAre("first"));
  // A file of its own, which the ignore patterns keep local.
  EXPECT_EQ(read_file(files / "a.txt~"), "first");
  EXPECT_TRUE(reaches_state("mounted, 1 ignored (kept local)"));
}

}  // namespace
}  // namespace support
