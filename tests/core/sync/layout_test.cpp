/*
 * Tests the pure conversions between the service's records and local rows, without a device or a
 * service. `Layout` maps between nodes and the service's parents according to the mount's target,
 * `parse_time` reads the service's times, and `entry_row` builds a row from a record, which
 * `PackedRow` must give back unchanged.
 */
#include "core/sync/layout.h"

#include <gtest/gtest.h>

#include "core/sync/entry_row.h"
#include "core/sync/remote_rows.h"
#include "core/sync/service_time.h"

namespace vantorell_desktop_core::tree {
namespace {

using namespace std::chrono_literals;
using api::Parent;

constexpr base::SystemTime kTen = std::chrono::sys_days(2024y / 3 / 1) + 10h;

// The two names differ so that the results show whose rooms are meant: those of the context,
// "firm", not of "ada".
Layout layout_of(std::string target) {
  return Layout({.id_tag = "ada", .context_id_tag = "firm", .target = std::move(target)});
}

TEST(Layout, TheTargetDecidesWhatTheTopStandsFor) {
  EXPECT_EQ(layout_of("*").rooms_owner, "firm");
  EXPECT_EQ(layout_of("*").parent_of("#room:@firm~x"), Parent(Parent::Root{"@firm~x"}));
  EXPECT_EQ(layout_of("__root__").parent_of("#root"), Parent(Parent::Root{}));
  // The first "~" marks a room and the rest is its name, here "~x", hence two in a row after the
  // owner.
  EXPECT_EQ(layout_of("~~x").parent_of("#root"), Parent(Parent::Root{"@firm~~x"}));
  EXPECT_EQ(layout_of("").parent_of("#root"), Parent(Parent::Id{""}));
  // Only the exact "#root" stands for the top; anything else passes through as an id.
  EXPECT_EQ(layout_of("f1").parent_of("#root2"), Parent(Parent::Id{"#root2"}));
  EXPECT_EQ(room_name("@firm~team~x"), "team~x");
}

TEST(Layout, TheTopOfARoomIsANodeOfItsOwnOnlyWhereRoomsShow) {
  const api::FileView in_room{.parent_id = "__root__", .channel = "@firm~x"};
  EXPECT_EQ(layout_of("*").node_of(in_room), "#room:@firm~x");
  EXPECT_EQ(layout_of("~x").node_of(in_room), "#root");
  // The target folder is itself the top, so its id becomes "#root"; another folder keeps its id.
  EXPECT_EQ(layout_of("f1").node_of({.parent_id = "f1"}), "#root");
  EXPECT_EQ(layout_of("f1").node_of({.parent_id = "f2"}), "f2");
}

TEST(ServiceTime, IsReadByPosition) {
  // Separators go unchecked, and days and seconds may run over: 30 February 2024 at 09:59:60 is 1
  // March at 10:00. The offset is subtracted, so 04:30 at -05:30 is 10:00 too. Fractions are cut
  // to seven digits. A missing zone, an offset without a colon, month 13, hour 24 or a year before
  // 1601 gives nothing.
  const std::pair<std::string_view, std::optional<base::SystemTime>> cases[] = {
      {"2024-03-01T10:00:00Z", kTen},
      {"2024/03/01 10.00.00z", kTen},
      {"2024-02-30T09:59:60Z", kTen},
      {"2024-03-01T10:00:00.Z", kTen},
      {"2024-03-01T11:00:00.5+01:00 and more", kTen + 500ms},
      {"2024-03-01T04:30:00-05:30", kTen},
      {"2024-03-01T10:00:00.1234567891Z", kTen + base::Ticks(1234567)},
      {"9999-12-31T00:00:00Z", std::chrono::sys_days(9999y / 12 / 31)},
      {"1600-12-31T23:59:59Z", std::nullopt},
      {"2024-03-01T10:00:00", std::nullopt},
      {"2024-03-01T10:00:00.5", std::nullopt},
      {"2024-03-01T10:00:00+0100", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-03-01T24:00:00Z", std::nullopt},
      {"2024-+3-01T10:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, time] : cases) EXPECT_EQ(parse_time(text), time) << text;
}

TEST(EntryRow, TakesKindNameAndTimeFromTheRecord) {
  const auto document = entry_row({.file_name = "a/b",
                                   .file_type = "RTDB",
                                   .created_at = "2024-03-01T10:00:00Z",
                                   .modified_at = "soon",
                                   .size = 7},
                                  "#root", 5);
  EXPECT_EQ(document.wanted, "a／b.vantorell-doc");
  EXPECT_EQ(document.row.kind, db::EntryKind::launcher("RTDB"));
  EXPECT_EQ(document.row.size, 0U);
  // "soon" can't be read as a time, so the creation time takes its place.
  EXPECT_EQ(document.row.mtime, kTen);

  const auto bare = entry_row({}, "#root", 0);
  EXPECT_TRUE(bare.row.kind.is_file());
  EXPECT_EQ(bare.created, std::nullopt);
  EXPECT_EQ(bare.row.mtime, base::SystemTime());

  for (const auto& remote : {document, bare}) EXPECT_EQ(feed::PackedRow(remote).unpack(), remote);
}

}  // namespace
}  // namespace vantorell_desktop_core::tree
