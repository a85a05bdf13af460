/*
 * Checks the two halves of conflict handling: decide, which maps a local and a remote change to a
 * list of actions, and the names given to conflict copies. conflict_name builds such a name and
 * is_conflict_name recognizes it again, so a change to the format must be made in both.
 */
#include "core/store/conflict.h"

#include <array>

#include <gtest/gtest.h>

namespace vantorell_desktop_core::conflict {
namespace {

using namespace std::chrono;

TEST(Conflict, EveryPairOfChangesHasItsActions) {
  using enum Action;
  using Actions = std::vector<Action>;
  const Actions both = {KeepLocal, ApplyRemote};
  const Actions copy = {ConflictCopy, ApplyRemote};
  const Actions drop = {DropLocal, ApplyRemote};
  // Columns: changed, gone, moved, clash.
  const std::vector<std::pair<LocalChange, std::array<Actions, 4>>> table = {
      {LocalChange::Replace, {copy, {RestoreRemote, KeepLocal}, both, both}},
      {LocalChange::Trash, {drop, drop, {KeepLocal}, both}},
      {LocalChange::RenameOrMove, {both, drop, drop, both}},
      {LocalChange::IntoFolder, {both, {RestoreFolder, KeepLocal}, both, both}},
      {LocalChange::Clash, {both, both, both, copy}},
  };
  for (const auto& [local, row] : table) {
    for (std::size_t remote = 0; remote < row.size(); ++remote) {
      // The column index is cast to RemoteChange, so the columns must follow the order of that
      // enum. The lists are compared in order too: KeepLocal before ApplyRemote is not the same as
      // the reverse.
      EXPECT_EQ(decide(local, RemoteChange(remote)), row[remote]) << int(local) << remote;
    }
  }
}

TEST(Conflict, CopyIsNamedAfterTheDeviceAndTheMinute) {
  // The stamp goes before the last dot only, and seconds are cut off, not rounded: 07:09:59 gives
  // 0709.
  EXPECT_EQ(conflict_name("a.tar.gz", "laptop", sys_days(2024y / 3 / 5) + 7h + 9min + 59s),
            "a.tar (conflict laptop 2024-03-05 0709).gz");
  // A leading dot starts no extension, so the stamp goes to the end.
  EXPECT_EQ(conflict_name(".bashrc", "pc", sys_days(2000y / 2 / 29) + 24h - 1s),
            ".bashrc (conflict pc 2000-02-29 2359)");
  // A final dot counts as an empty extension and stays last. A time before 1970 is clamped to the
  // epoch.
  EXPECT_EQ(conflict_name("notes.", "pc", sys_days(1969y / 1 / 1)),
            "notes (conflict pc 1970-01-01 0000).");
  EXPECT_FALSE(device().empty() || device().contains('\n'));
}

TEST(Conflict, CopyIsKnownByItsNameWhateverItsMinute) {
  EXPECT_TRUE(is_conflict_name("a.tar (conflict laptop 2031-12-05 2309).gz", "a.tar.gz", "laptop"));
  EXPECT_TRUE(is_conflict_name(".bashrc (conflict pc 2000-02-29 2359)", ".bashrc", "pc"));
  // Each differs in one respect: device, extension, shape of the time, an extra digit, no stamp,
  // no name.
  for (const auto* other :
       {"a.tar (conflict pc 2024-03-05 0709).gz", "a.tar (conflict laptop 2024-03-05 0709).txt",
        "a.tar (conflict laptop 2024-03-05 07:9).gz", "a.tar (conflict laptop 2024-03-05 07091).gz",
        "a.tar.gz", ""}) {
    EXPECT_FALSE(is_conflict_name(other, "a.tar.gz", "laptop")) << other;
  }
}

}  // namespace
}  // namespace vantorell_desktop_core::conflict
