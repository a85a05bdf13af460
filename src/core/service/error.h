#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/path.h"
#include "base/result.h"

namespace vantorell_desktop_core {
namespace error {

/// Every failure of the core library.
class ClientError {
 public:
  /// A reply outside 200 to 299 that no other variant takes.
  struct Http {
    std::uint16_t status = 0;
    std::string code;
    std::string message;
  };
  struct PreconditionFailed {};
  struct Unauthorized {};
  struct Forbidden {
    std::string code;
  };
  struct TooLarge {};
  struct QuotaExceeded {};
  struct NotFound {};
  /// A local failure, or a call that was asked to stop.
  using Io = base::IoError;
  /// Input that does not have the expected form.
  struct Decode {
    std::string reason;
  };
  /// The request or its reply did not get through.
  struct Network {
    std::string reason;
  };

  using Variant = std::variant<Http, PreconditionFailed, Unauthorized, Forbidden, TooLarge,
                               QuotaExceeded, NotFound, Io, Decode, Network>;

  /// Implicit, so that `return std::unexpected(ClientError::NotFound{})` works, and so that `TRY`
  /// passes an `IoError` on.
  template <class Cause>
    requires(!std::same_as<Cause, ClientError> && std::constructible_from<Variant, Cause>)
  ClientError(Cause cause) : cause_(std::move(cause)) {}

  /// The error for a reply outside 200 to 299. A body that cannot be read only leaves the
  /// service's code and message empty.
  static ClientError from_status(std::uint16_t status, std::string_view body);

  template <class Cause>
  bool is() const {
    return std::holds_alternative<Cause>(cause_);
  }

  /// Null if this is another variant.
  template <class Cause>
  const Cause* as() const {
    return std::get_if<Cause>(&cause_);
  }

  /// The wording is a contract: the journal stores it, and failures are counted by it.
  std::string text() const;

  /// The variant and its fields by name, for logs.
  std::string debug() const;

  /// What the system or the HTTP client said, for `Io` and `Network`.
  std::optional<std::string> source() const;

 private:
  Variant cause_;
};

}  // namespace error

using base::Path;
using error::ClientError;

template <class T>
using Result = base::Result<T, ClientError>;

/// A failed result: `return decode_error("pair status {}", status);`
template <class... Args>
std::unexpected<ClientError> decode_error(fmt::format_string<Args...> text, Args&&... args) {
  return std::unexpected<ClientError>(
      ClientError::Decode{fmt::format(text, std::forward<Args>(args)...)});
}

}  // namespace vantorell_desktop_core
