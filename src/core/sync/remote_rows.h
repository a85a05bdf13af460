#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/sync/entry_row.h"

namespace vantorell_desktop_core::feed {

/// A row in a fraction of its size. A scan holds one for every entry of a drive.
class PackedRow {
 public:
  explicit PackedRow(const tree::RemoteRow& remote);

  tree::RemoteRow unpack() const;

 private:
  std::string bytes_;
};

/// Rows that wait to be applied, one for each entry.
class RemoteRows {
 public:
  /// Takes the place of an earlier row of the same entry.
  void put(const tree::RemoteRow& remote);

  bool contains(const std::string& entry_id) const { return items_.contains(entry_id); }

  /// Folder by folder as they were first met, and within each in the order in which entries have a
  /// claim to a name. Valid until the next `put`.
  std::vector<const PackedRow*> in_order() const;

 private:
  struct Item {
    std::size_t folder;
    std::optional<base::SystemTime> created;
    PackedRow row;
  };

  std::unordered_map<std::string, Item> items_;
  std::unordered_map<std::string, std::size_t> folders_;
};

}  // namespace vantorell_desktop_core::feed
