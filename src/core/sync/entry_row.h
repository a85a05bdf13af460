#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/time.h"
#include "core/service/records.h"
#include "core/store/entry.h"

namespace vantorell_desktop_core::tree {

/// The stamp of a record that does not come from the change feed.
inline constexpr std::int64_t kNoStamp = 0;
/// The stamp of a row whose entry this mount has changed at the service, until the feed shows that.
inline constexpr std::int64_t kAwaitingEcho = -1;

/// A record of the service as a row that has no local name yet.
struct RemoteRow {
  std::optional<base::SystemTime> created;  ///< Decides between entries that want the same name.
  std::string wanted;
  db::EntryRow row;

  bool operator==(const RemoteRow&) const = default;
};

RemoteRow entry_row(api::FileView file, std::string parent_node, std::int64_t updated_at);

/// Whether both have the same parent, drive and name at the service.
bool same_place(const db::EntryRow& left, const db::EntryRow& right);

}  // namespace vantorell_desktop_core::tree
