#include "platform/linux/placeholders/nodes.h"

#include <utility>

namespace platform::placeholders {

SysResult<SubPath> path_of(const Node& node) {
  if (node.id == kRootNode) return SubPath();
  if (node.parent == nullptr) return failure(ESTALE);
  return join(TRY(path_of(*node.parent)), node.name);
}

SysResult<SubPath> last_path_of(const Node& node) {
  if (node.is_orphan()) return node.file->orphan->last_path;
  return path_of(node);
}

Node* NodeTable::find(std::string_view path) {
  Node* node = &at(kRootNode);
  while (node != nullptr && !path.empty()) node = child(*node, pop_name(path));
  return node;
}

Node& NodeTable::acquire(Node& parent, std::string_view name) {
  Node* node = child(parent, name);
  if (node == nullptr) {
    node = &nodes_[++last_id_];
    node->id = last_id_;
    attach(*node, parent, name);
  }
  ++node->references;
  return *node;
}

Node& NodeTable::acquire(std::string_view path) {
  if (path.empty()) return at(kRootNode);
  Node& parent = acquire(parent_of(path));
  Node& node = acquire(parent, name_of(path));
  release(parent);
  return node;
}

void NodeTable::release(Node& node, std::uint64_t count) {
  if (node.id == kRootNode) return;
  node.references -= count;
  if (node.references > 0) return;
  detach(node);
  nodes_.erase(NodeId(node.id));
}

void NodeTable::move(Node& node, std::string_view path) {
  Node& parent = acquire(parent_of(path));
  detach(node);
  attach(node, parent, name_of(path));
  release(parent);
}

void NodeTable::detach(Node& node) {
  if (node.parent == nullptr) return;
  named_.erase({node.parent, node.name});
  release(*std::exchange(node.parent, nullptr));
}

std::vector<NodeId> NodeTable::open_for_writing() const {
  std::vector<NodeId> ids;
  for (const auto& [id, node] : nodes_) {
    if (node.is_open_for_writing()) ids.push_back(id);
  }
  return ids;
}

void NodeTable::clear() {
  named_.clear();
  nodes_.clear();
  nodes_[kRootNode].id = kRootNode;
}

Node* NodeTable::child(const Node& parent, std::string_view name) {
  const auto found = named_.find({&parent, name});
  return found == named_.end() ? nullptr : found->second;
}

void NodeTable::attach(Node& node, Node& parent, std::string_view name) {
  node.parent = &parent;
  node.name = name;
  ++parent.references;
  named_[{&parent, node.name}] = &node;
}

}  // namespace platform::placeholders
