#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "dev_service/node.h"

namespace dev_service {

/// What a new entry is made from.
struct Draft {
  std::string name;
  std::string_view file_type = kFileType;
  std::string content_type;
  Content content;
};

/// The drives with their entries, and the feeds that tell of every change to them. Nodes live as
/// long as this does, and only this changes them. Throws a `Refusal` for what cannot be done.
class Files {
 public:
  explicit Files(base::Clock& clock);

  /// The stamp that a change would get now.
  std::int64_t now() const;

  /// The top of a room, or of the home drive for the empty name. Null if there is none.
  Node* drive(std::string_view room) const;
  /// Finds entries in the trash too. Null if there is none.
  Node* find(std::string_view id) const;
  const std::deque<Node>& nodes() const { return nodes_; }
  std::size_t bytes_used() const { return bytes_used_; }

  const std::set<std::string, std::less<>>& rooms() const { return rooms_; }
  void add_room(const std::string& name);
  void remove_room(const std::string& name) { rooms_.erase(name); }

  /// `bytes` under a fresh id.
  Content new_content(Bytes bytes);
  void finalize_content_ids();

  Node& create(Node& folder, Draft draft);
  /// Like `create`, but no feed tells of it.
  Node& seed(Node& folder, Draft draft);
  void replace(Node& file, Content content);
  /// Gives the file a new modification time and nothing else.
  void touch(Node& file);
  /// Renames, moves, or both.
  void move(Node& node, Node& folder, std::string name);
  void trash(Node& node);
  /// Brings `node` back into `folder`, and `folder` too if it needs that.
  void restore(Node& node, Node& folder);

  /// Gives the folder a feed of its own.
  static void watch(Node& folder);
  void forget_feeds();

 private:
  void add_drive(const std::string& room);
  void announce(const Node& node) const;
  void relocate(Node& node, const std::function<void()>& change) const;

  base::Clock& clock_;
  std::deque<Node> nodes_;
  std::map<std::string, Node*, std::less<>> by_id_;
  std::map<std::string, Node*, std::less<>> drives_;
  std::set<std::string, std::less<>> rooms_;
  std::size_t contents_made_ = 0;
  std::size_t bytes_used_ = 0;
};

}  // namespace dev_service
