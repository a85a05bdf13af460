/*
 * Gives the store tests their common ground: file and folder build rows with few arguments, and
 * Store opens a database in a temporary folder with a test clock and a listener. Its helpers
 * unwrap results with must, so a test states only what it expects.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/store/db.h"
#include "support/files.h"
#include "support/must.h"
#include "support/test_clock.h"

namespace vantorell_desktop_core {

using support::error_of;
using support::must;
using testing::ElementsAre;
using testing::IsEmpty;

/// A live file whose name is its id.
inline db::EntryRow file(const std::string& id, std::string_view parent_id = ids::kRoot,
                         std::optional<std::string> content_id = {}) {
  return {.entry_id = id,
          .parent_id = std::string(parent_id),
          .remote_name = id,
          .local_name = id,
          .content_id = std::move(content_id)};
}

inline db::EntryRow folder(const std::string& id, std::string_view parent_id = ids::kRoot) {
  auto row = file(id, parent_id);
  row.kind = db::EntryKind::folder();
  return row;
}

/// An empty store on a real file.
class Store : public testing::Test {
 protected:
  void add(const std::vector<db::EntryRow>& rows) {
    for (const auto& row : rows) must(db->upsert(row));
  }

  // Also finds removed entries; an id that was never stored throws.
  db::EntryRow stored(std::string_view id) { return must(db->get(id)).value(); }

  void sql(const std::string& statements) { must(db->conn()->run_script(statements)); }

  /// Runs `work` in a batch that then fails.
  Result<void> undone(const std::function<void()>& work) {
    // The error comes after the work is done, so the batch has real writes to undo.
    return db->batch([&]() -> Result<void> {
      work();
      return std::unexpected(ClientError::Unauthorized{});
    });
  }

  /// The ids announced since the last call.
  std::vector<std::string> announced() {
    // Anything but a Changed, such as a Lagged, makes get throw, so a lost announcement can't go
    // unnoticed.
    std::vector<std::string> ids;
    while (auto change = changes.try_receive()) ids.push_back(get<db::Changed>(*change).entry_id);
    return ids;
  }

  // The order of the members matters: the folder and the clock are made before the Db that uses
  // them and destroyed after it.
  support::TempFolder home;
  support::TestClock clock;
  std::shared_ptr<db::Db> db = must(db::Db::open(home / "meta.sqlite", clock));
  // Subscribed before the test body runs, so announced() starts with the test's first change.
  db::ChangeReceiver changes = db->subscribe();
};

}  // namespace vantorell_desktop_core
