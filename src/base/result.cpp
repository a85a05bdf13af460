#include "base/result.h"

namespace base {
namespace {

IoError::Kind kind_of(std::error_code code) {
  using enum IoError::Kind;
  switch (static_cast<std::errc>(code.default_error_condition().value())) {
    case std::errc::no_such_file_or_directory: return NotFound;
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted: return PermissionDenied;
    case std::errc::file_exists: return AlreadyExists;
    case std::errc::device_or_resource_busy:
    case std::errc::operation_would_block: return Busy;
    case std::errc::invalid_argument: return InvalidInput;
    case std::errc::timed_out: return TimedOut;
    case std::errc::not_supported: return Unsupported;
    default: return Other;
  }
}

}  // namespace

IoError::IoError(std::error_code code) : kind_(kind_of(code)), text_(code.message()), code_(code) {}

std::unexpected<IoError> stopped() { return io_error(IoError::Kind::Stopped, "stopped"); }

}  // namespace base
