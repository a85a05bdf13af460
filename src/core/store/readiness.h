#pragma once

#include <cstdint>
#include <optional>

#include "core/service/error.h"
#include "core/store/sqlite.h"

// Which operation of the journal may be replayed next.
namespace vantorell_desktop_core::journal {

/// Prepares the connection for `first_ready`.
Result<void> track_readiness(sqlite::Connection& connection);

/// The number of the oldest operation that has not failed and follows no other on its entry or on
/// its parent. Operations of an unknown kind are failed first.
Result<std::optional<std::int64_t>> first_ready(sqlite::Connection& connection);

}  // namespace vantorell_desktop_core::journal
