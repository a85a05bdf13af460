#include "core/service/error.h"

#include "base/overloaded.h"

namespace vantorell_desktop_core::error {

std::string ClientError::text() const {
  return std::visit<std::string>(
      base::Overloaded{
          [](const Http& e) { return fmt::format("HTTP {} {}: {}", e.status, e.code, e.message); },
          [](PreconditionFailed) { return "precondition failed"; },
          [](Unauthorized) { return "unauthorized"; },
          [](const Forbidden& e) { return fmt::format("forbidden ({})", e.code); },
          [](TooLarge) { return "too large"; },
          [](QuotaExceeded) { return "quota exceeded"; },
          [](NotFound) { return "not found"; },
          [](const Io& e) { return "I/O: " + e.text(); },
          [](const Decode& e) { return "decode: " + e.reason; },
          [](const Network& e) { return "network: " + e.reason; },
      },
      cause_);
}

}  // namespace vantorell_desktop_core::error
