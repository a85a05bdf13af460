#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dev_service/files.h"
#include "dev_service/records.h"
#include "dev_service/reply.h"

namespace dev_service {

/// The files as one key sees them. What is unknown or beyond its target throws a `Refusal`.
class Reach {
 public:
  Reach(const Files& files, const Grant& grant) : files_(files), grant_(grant) {}

  /// Finds entries in the trash too.
  Node& entry(std::string_view id) const;
  Node& live_entry(std::string_view id) const;
  Node& live_file(std::string_view id) const;
  /// Live or in the trash.
  Node& file(std::string_view id) const;

  /// The top of a room, or of the home drive for the empty name.
  Node& drive(std::string_view room) const;

  /// The folder with this id, else the top of this channel, else the top of the home drive.
  Node& parent(const std::optional<std::string>& id,
               const std::optional<std::string>& channel) const;

  /// The drive or folder that a feed goes by: "__root__", "~room" or an id.
  Node& feed_top(std::string_view root) const;

  /// The entry's record, as every reply gives it.
  JsonObject view(const Node& node) const;

 private:
  std::string channel_prefix() const;
  Node& admit(Node* node, std::string_view name) const;

  const Files& files_;
  const Grant& grant_;
};

}  // namespace dev_service
