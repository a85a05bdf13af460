#include "core/sync/remote_tree.h"

#include <utility>

#include "core/store/names.h"
#include "core/sync/requests.h"

namespace vantorell_desktop_core::tree {
namespace {

constexpr std::chrono::seconds kListingLifetime{10};

std::vector<Child> with_names(std::vector<UnnamedChild> unnamed) {
  std::vector<names::NamingItem> items;
  items.reserve(unnamed.size());
  for (const auto& [created, wanted, child] : unnamed) items.push_back({child.id, wanted, created});

  auto assigned = names::assign_names(items);
  std::vector<Child> children;
  for (std::size_t i = 0; i < unnamed.size(); ++i) {
    children.push_back(std::move(unnamed[i].child));
    children.back().name = std::move(assigned[i].name);
  }
  return children;
}

}  // namespace

RemoteTree::RemoteTree(std::shared_ptr<session::Session> session)
    : session_(std::move(session)), layout_(session_->creds()) {}

Result<std::vector<Child>> RemoteTree::children(std::string_view node, std::stop_token stop) {
  if (auto recent = recent_listing(node)) return *std::move(recent);
  auto children = with_names(TRY(fetch(node, stop)));
  remember(node, children);
  return children;
}

std::optional<Child> RemoteTree::get(std::string_view id) const {
  const auto entries = entries_.lock();
  const auto found = entries->find(id);
  if (found == entries->end()) return std::nullopt;
  return found->second;
}

void RemoteTree::invalidate(std::string_view node) { listings_.lock()->erase(std::string(node)); }

std::optional<std::vector<Child>> RemoteTree::recent_listing(std::string_view node) const {
  const auto listings = listings_.lock();
  const auto found = listings->find(node);
  if (found == listings->end()) return std::nullopt;
  if (session_->clock().now() - found->second.made >= kListingLifetime) return std::nullopt;
  return found->second.children;
}

Result<std::vector<UnnamedChild>> RemoteTree::fetch(std::string_view node, std::stop_token stop) {
  const auto drive = TRY(layout_.drive_of(node, [this](std::string_view id) -> Result<Drive> {
    const auto known = get(id);
    return known ? known->drive : Drive();
  }));
  const auto host = TRY(session_->client(stop)).origin();
  auto files = TRY(fetch_all(*session_, parent_of(node), stop));

  std::vector<UnnamedChild> unnamed;
  if (node == ids::kRoot && layout_.rooms_owner) unnamed = TRY(fetch_rooms(stop));
  for (auto& file : files) unnamed.push_back(entry_child(std::move(file), host, drive));
  return unnamed;
}

Result<std::vector<UnnamedChild>> RemoteTree::fetch_rooms(std::stop_token stop) {
  const auto channels = TRY(fetch_channels(*session_, stop));
  const auto now = session_->clock().wall_time();
  std::vector<UnnamedChild> rooms;
  rooms.reserve(channels.size());
  for (const auto& channel : channels) {
    rooms.push_back({.wanted = room_folder_name(channel.name),
                     .child = room_child(room_drive(*layout_.rooms_owner, channel.name), now)});
  }
  return rooms;
}

void RemoteTree::remember(std::string_view node, const std::vector<Child>& children) {
  {
    const auto entries = entries_.lock();
    for (const auto& child : children) entries->insert_or_assign(child.id, child);
  }
  listings_.lock()->insert_or_assign(std::string(node), Listing{session_->clock().now(), children});
}

}  // namespace vantorell_desktop_core::tree
