#pragma once

#include <string_view>

#include "core/service/error.h"
#include "core/store/db.h"

// A pinned entry keeps its content, and that of all below it, on this machine.
namespace vantorell_desktop_core::pin {

/// `NotFound` unless the entry is live.
inline Result<void> pin(db::Db& db, std::string_view entry_id) {
  return db.set_pinned(entry_id, true);
}

/// Unpins the entry and all below it. Tells whether a folder above it keeps it pinned all the same.
inline Result<bool> unpin(db::Db& db, std::string_view entry_id) {
  TRY(db.set_pinned(entry_id, false));
  return db.pinned_above(entry_id);
}

}  // namespace vantorell_desktop_core::pin
