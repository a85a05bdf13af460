#pragma once

#include <string_view>

namespace base {

/// The name of the executable, and of our folders among the user's application data.
inline constexpr std::string_view kProductName = "vantorell";
inline constexpr std::string_view kProductVersion = "0.1.0";

}  // namespace base
