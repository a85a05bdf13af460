#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace dev_service {

/// Why the service will not do something. A client gets it as an error reply, a test as an
/// exception.
struct Refusal : std::runtime_error {
  Refusal(int status, std::string_view code, const std::string& message)
      : runtime_error(message), status(status), code(code) {}

  int status;
  std::string code;
};

template <class... Args>
Refusal invalid(fmt::format_string<Args...> text, Args&&... args) {
  return {400, "E-CORE-INVALID", fmt::format(text, std::forward<Args>(args)...)};
}

inline Refusal unauthorized() { return {401, "E-AUTH-UNAUTHORIZED", "no valid credentials"}; }

inline Refusal forbidden(std::string_view code) { return {403, code, "not allowed"}; }

inline Refusal not_found(std::string_view what) {
  return {404, "E-CORE-NOTFOUND", fmt::format("{} not found", what)};
}

}  // namespace dev_service
