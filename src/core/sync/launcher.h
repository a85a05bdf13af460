#pragma once

#include <string>
#include <string_view>

// An entry that only an application of the service can open shows as a small file that names it.
namespace vantorell_desktop_core::launcher {

inline constexpr std::string_view kSuffix = ".vantorell-doc";

inline std::string name(std::string_view local_name) {
  return std::string(local_name).append(kSuffix);
}

/// The content of the file.
std::string json(std::string_view host, std::string_view file_id, std::string_view app);

}  // namespace vantorell_desktop_core::launcher
