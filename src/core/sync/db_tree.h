#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/service/session.h"
#include "core/store/db.h"
#include "core/sync/child.h"
#include "core/sync/layout.h"

namespace vantorell_desktop_core::tree {

/// The tree of a mount as its database has it at each call. Safe to use from any thread.
class DbTree {
 public:
  static Result<DbTree> make(const session::Session& session, std::shared_ptr<db::Db> db);

  /// A live entry, or a room, whose name is then left empty.
  Result<std::optional<Child>> get(std::string_view id) const;

  /// The rooms, if `node` shows any, and then the live entries in the order of their names.
  Result<std::vector<Child>> children(std::string_view node) const;

  /// A row as `get` shows it.
  Child child(db::EntryRow row) const { return row_child(std::move(row), host_); }

  api::Parent parent_of(std::string_view node) const { return layout_.parent_of(node); }

 private:
  DbTree(std::shared_ptr<db::Db> db, Layout layout, std::string host)
      : db_(std::move(db)), layout_(std::move(layout)), host_(std::move(host)) {}

  Result<std::optional<Child>> room(const std::string& drive) const;
  Result<std::vector<Child>> rooms() const;
  Result<Drive> drive_of(std::string_view node) const;

  std::shared_ptr<db::Db> db_;
  Layout layout_;
  std::string host_;
};

}  // namespace vantorell_desktop_core::tree
