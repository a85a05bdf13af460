#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/sync/db_tree.h"
#include "core/sync/frontend.h"
#include "core/sync/remote_tree.h"

namespace vantorell_desktop_core::frontend {

/// The directory view of a mount, with or without a database. Safe to use from any thread.
class Tree {
 public:
  explicit Tree(std::shared_ptr<tree::RemoteTree> remote) : form_(std::move(remote)) {}
  Tree(tree::DbTree view, OnDemand on_demand) : form_(Db{std::move(view), std::move(on_demand)}) {}

  /// A failure of the database is logged and gives none.
  std::optional<tree::Child> get(std::string_view id) const;

  Result<std::vector<tree::Child>> children(std::string_view node, std::stop_token stop) const;

  /// Has the view catch up with a change that was made under `node` at the service.
  void invalidate(std::string_view node) const;

  api::Parent parent_of(std::string_view node) const;

  /// Null without a database.
  const OnDemand* on_demand() const;

 private:
  using Remote = std::shared_ptr<tree::RemoteTree>;

  struct Db {
    tree::DbTree view;
    OnDemand on_demand;
  };

  std::variant<Remote, Db> form_;
};

}  // namespace vantorell_desktop_core::frontend
