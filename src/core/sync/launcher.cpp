/*
 * Builds the JSON text that a launcher file holds, with the keys `app`, `fileId` and `host`.
 */
#include "core/sync/launcher.h"

#include "base/json_writer.h"

namespace vantorell_desktop_core::launcher {

std::string json(std::string_view host, std::string_view file_id, std::string_view app) {
  return base::json::Object().text("app", app).text("fileId", file_id).text("host", host).str();
}

}  // namespace vantorell_desktop_core::launcher
