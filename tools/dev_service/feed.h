#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace dev_service {

/// The latest change of each entry below one folder or drive, in the order of time.
class Feed {
 public:
  struct Position {
    std::int64_t stamp = 0;
    std::uint64_t serial = 0;

    auto operator<=>(const Position&) const = default;
  };

  enum class Event { Changed, Gone };

  struct Change {
    std::string id;
    Event event;
    Position position;
  };

  void record(const std::string& id, Event event, std::int64_t stamp);

  /// At most `limit` changes that lie after `position`.
  std::vector<Change> after(Position position, std::size_t limit) const;

  /// Drops every change. A reader is lost from now until it has rescanned.
  void forget();
  bool has_lost(const std::string& reader) const;
  void note_rescan(const std::string& reader);

 private:
  std::map<Position, Change> changes_;
  std::unordered_map<std::string, Position> latest_;
  std::uint64_t recorded_ = 0;
  std::optional<std::set<std::string>> rescanned_;  ///< None until something is forgotten.
};

}  // namespace dev_service
