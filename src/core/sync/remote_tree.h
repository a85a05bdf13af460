#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/threading.h"
#include "core/service/session.h"
#include "core/sync/child.h"
#include "core/sync/layout.h"

namespace vantorell_desktop_core::tree {

/// The tree of a mount straight from the service. Safe to use from any thread.
class RemoteTree {
 public:
  explicit RemoteTree(std::shared_ptr<session::Session> session);

  /// The rooms, if `node` shows any, and then the entries in the service's order. A listing is
  /// reused for a few seconds.
  Result<std::vector<Child>> children(std::string_view node, std::stop_token stop);

  /// The child as it was last listed. Asks the service nothing.
  std::optional<Child> get(std::string_view id) const;

  /// Forgets the listing of `node`.
  void invalidate(std::string_view node);

  api::Parent parent_of(std::string_view node) const { return layout_.parent_of(node); }

 private:
  struct Listing {
    base::Instant made;
    std::vector<Child> children;
  };

  template <class T>
  using ById = base::Guarded<std::map<std::string, T, std::less<>>>;

  std::optional<std::vector<Child>> recent_listing(std::string_view node) const;
  Result<std::vector<UnnamedChild>> fetch(std::string_view node, std::stop_token stop);
  Result<std::vector<UnnamedChild>> fetch_rooms(std::stop_token stop);
  void remember(std::string_view node, const std::vector<Child>& children);

  const std::shared_ptr<session::Session> session_;
  const Layout layout_;
  ById<Listing> listings_;
  ById<Child> entries_;
};

}  // namespace vantorell_desktop_core::tree
