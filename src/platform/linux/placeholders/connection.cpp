#include "platform/linux/placeholders/connection.h"

namespace platform::placeholders {

Connection::Connection(RootState& state, cloud_files::Callbacks& callbacks)
    : state_(state), callbacks_(callbacks) {}

Connection::~Connection() {
  session_.unmount();
  state_.volume.lock()->reset();
  notices_.close();
}

Result<void> Connection::mount(const Path& folder) {
  state_.volume.lock()->reset();
  TRY(session_.mount(folder));
  pinner_.start();
  return {};
}

void Connection::stop() {
  downloads_.close();
  pinner_.close();

  // These wait for the kernel, which may wait for a request to be answered.
  const auto written = state_.volume.lock()->nodes().open_for_writing();
  for (const NodeId node : written) kernel_.write_back(node);
  kernel_.close();

  // Every request that has been taken is answered before the device is closed.
  session_.stop();
  change_queue_.close();
  downloads_.finish();
}

void Connection::created(Volume& volume, std::string_view path, const Entry& entry) {
  kernel_.expire_listing_around(volume, path);
  if (entry.is_file()) pinner_.arrived(volume, path, entry);
}

void Connection::moved(Volume& volume, std::string_view from, std::string_view path,
                       const Entry& entry) {
  if (Node* node = volume.nodes().find(path)) {
    // A program may be inside a folder or have a file open, and then goes on using its node.
    const bool in_use = entry.is_folder() || node->is_open();
    in_use ? kernel_.expire_name(volume, from, *node) : retire(volume, from, *node);
  }
  kernel_.expire_listing_around(volume, from);
  kernel_.expire_listing_around(volume, path);
  pinner_.arrived(volume, path, entry);
}

void Connection::renewed(Volume& volume, std::string_view path, const Entry& entry) {
  Node* const node = volume.nodes().find(path);
  if (entry.is_folder()) {
    if (node != nullptr) kernel_.expire_attributes(*node);
    return;
  }
  if (node != nullptr) retire(volume, path, *node);
  pinner_.arrived(volume, path, entry);
}

void Connection::dehydrated(Volume& volume, std::string_view path) {
  if (Node* node = volume.nodes().find(path)) {
    node->cache_is_stale = true;
    kernel_.expire_attributes(*node);
  }
}

void Connection::removed(Volume& volume, std::string_view path, Node* node) {
  kernel_.expire_listing_around(volume, path);
  if (node == nullptr) return;
  if (!node->is_open()) return retire(volume, path, *node);
  node->file->orphan->name_is_cached = true;
  kernel_.expire_name(volume, path, *node);
}

void Connection::pins_changed(std::vector<SubPath> paths) {
  notices_.post([this, paths = std::move(paths)] {
    std::vector<Path> absolute;
    absolute.reserve(paths.size());
    for (const auto& path : paths) absolute.push_back(state_.absolute(path));
    callbacks_.state_changed(std::move(absolute));
  });
}

/// Ends the life of a node that nobody has open, and that the kernel knows at `path`.
void Connection::retire(Volume& volume, std::string_view path, Node& node) {
  node.file.reset();
  volume.nodes().detach(node);
  kernel_.expire_name(volume, path, node);
  downloads_.cancel(volume, node, failure(ESTALE));
}

}  // namespace platform::placeholders
