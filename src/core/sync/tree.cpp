/*
 * Answers for the directory of a mount from one of two sources, a shared remote tree or a view of
 * the database, as settled by the constructor used. Each call looks for the remote form first and
 * takes the database otherwise, which relies on the variant having just these two alternatives.
 */
#include "core/sync/tree.h"

#include "base/log.h"

namespace vantorell_desktop_core::frontend {
namespace {

constexpr base::Logger kLog("vantorell_desktop_core::frontend");

}  // namespace

std::optional<tree::Child> Tree::get(std::string_view id) const {
  if (const auto* remote = std::get_if<Remote>(&form_)) return (*remote)->get(id);
  auto child = std::get<Db>(form_).view.get(id);
  if (!child) kLog.warn("metadata db: {}", child.error());
  return std::move(child).value_or(std::nullopt);
}

Result<std::vector<tree::Child>> Tree::children(std::string_view node, std::stop_token stop) const {
  if (const auto* remote = std::get_if<Remote>(&form_)) return (*remote)->children(node, stop);
  return std::get<Db>(form_).view.children(node);
}

void Tree::invalidate(std::string_view node) const {
  if (const auto* remote = std::get_if<Remote>(&form_)) {
    (*remote)->invalidate(node);
  } else {
    // The feed brings the database up to date as a whole, so `node` plays no part here.
    on_demand()->feed->trigger();
  }
}

api::Parent Tree::parent_of(std::string_view node) const {
  if (const auto* remote = std::get_if<Remote>(&form_)) return (*remote)->parent_of(node);
  return std::get<Db>(form_).view.parent_of(node);
}

// Points into this tree, so it must not outlive it.
const OnDemand* Tree::on_demand() const {
  const auto* db = std::get_if<Db>(&form_);
  return db ? &db->on_demand : nullptr;
}

}  // namespace vantorell_desktop_core::frontend
