#include <array>
#include <filesystem>
#include <fstream>
#include <functional>

#include "system/daemon_fixture.h"

// What has not reached the service yet is counted by `status` and keeps `unmount` from removing the
// mount's state, however it waits: in the journal, held back, or in a file that could not be
// journalled yet.
namespace support {
namespace {

using testing::AnyOf;
using testing::HasSubstr;
using testing::StartsWith;

class WhatWaits : public DaemonFixture {
 protected:
  /// The reply of an unmount that is refused for what waits.
  static constexpr std::string_view kOneWaits = "error: 1 local change(s) not synced yet";
};

TEST_F(WhatWaits, ACopyThatCannotBeJournalledWhileTheServiceIsAwayIsSentOnceItIsBack) {
  service.put("/x.bin", "x");
  const Path files = mount_with("x.bin");
  machine.stop_daemon();
  // The file has not been read, so its copy needs the content from the service.
  const Outcome copied = run({{"cp", "-a", files / "x.bin", files / "x copy.bin"}});
  ASSERT_EQ(copied.code, 0) << copied.err;

  service.begin_outage();
  EXPECT_TRUE(reaches_state("mounted, 1 unsynced (0 failed)"));
  // While the copy's download is being tried again, it is a file still being saved.
  EXPECT_THAT(reply({"unmount", "1"}),
              AnyOf(StartsWith(kOneWaits), HasSubstr("files still being saved")));
  service.end_outage();

  EXPECT_TRUE(service_reaches({{"x copy.bin", "x"}, {"x.bin", "x"}}));
  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");
  EXPECT_EQ(read_file(files / "x copy.bin"), "x");
}

TEST_F(WhatWaits, ARenameThatAKillCutsWhileHeldWaitsForAMountThatCanStart) {
  service.put("/a.txt", "a");
  const std::string id = service.id("/a.txt");
  const Path files = mount_with("a.txt");
  std::filesystem::rename(files / "a.txt", files / "b.txt");
  machine.stop_daemon(SIGKILL);
  must(platform::remove_tree(machine.config_folder() / "credentials"));

  EXPECT_THAT(state(), StartsWith("not mounted: "));
  EXPECT_THAT(reply({"unmount", "1"}), StartsWith(kOneWaits));
  machine.stop_daemon();

  machine.login();
  // The rename is held again for a whole period once the mount runs, and counted meanwhile.
  EXPECT_TRUE(reaches_state("mounted, 1 unsynced (0 failed)"));
  EXPECT_TRUE(service_reaches({{"b.txt", "a"}}));
  EXPECT_EQ(service.id("/b.txt"), id);
  EXPECT_EQ(unmount_when_quiet("1"), "unmounted 1");
}

/// A change that a program makes in steps, each step followed by a look at `status`, and what the
/// service holds once it has the change.
struct Change {
  const char* name;
  int steps;
  std::function<void(const Path& files)> step;
  dev_service::Tree sent;
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

const std::array kChanges = {
    Change{"ANewFile",
           1,
           [](const Path& files) { write_file(files / "new.txt", "x"); },
           {{"a.txt", "a"}, {"new.txt", "x"}}},
    Change{"AnAppendedFile",
           20,
           [](const Path& files) { std::ofstream(files / "a.txt", std::ios::app) << "x"; },
           {{"a.txt", "a" + std::string(20, 'x')}}},
    // Counted as held, and not again for the names that it touched.
    Change{"ADelete", 1, [](const Path& files) { std::filesystem::remove(files / "a.txt"); }, {}},
    Change{"ARename",
           1,
           [](const Path& files) { std::filesystem::rename(files / "a.txt", files / "b.txt"); },
           {{"b.txt", "a"}}},
};

class ChangeUnderWay : public WhatWaits, public testing::WithParamInterface<Change> {};

INSTANTIATE_TEST_SUITE_P(, ChangeUnderWay, testing::ValuesIn(kChanges),
                         [](const auto& tested) { return tested.param.name; });

TEST_P(ChangeUnderWay, IsCountedFromItsFirstStepUntilTheServiceHasIt) {
  service.put("/a.txt", "a");
  const Path files = mount_with("a.txt");
  for (int step = 0; step < GetParam().steps; ++step) {
    GetParam().step(files);
    const auto now = state();
    if (now == "mounted, 1 unsynced (0 failed)") continue;
    EXPECT_EQ(now, "mounted") << "after step " << step;
    ASSERT_EQ(service.tree(), GetParam().sent) << "said all was sent after step " << step;
  }
  EXPECT_TRUE(service_reaches(GetParam().sent));
  EXPECT_TRUE(reaches_state("mounted"));
}

}  // namespace
}  // namespace support
