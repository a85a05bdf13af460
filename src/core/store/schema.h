#pragma once

#include "core/service/error.h"
#include "core/store/sqlite.h"

namespace vantorell_desktop_core::db {

/// Brings the file up to the current version of the schema; one of a later version stays as it is.
/// After a failure it is at the last version that was reached.
Result<void> migrate(sqlite::Connection& connection);

}  // namespace vantorell_desktop_core::db
