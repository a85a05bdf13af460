#include "platform/random.h"

#include <sys/random.h>

#include "platform/linux/system_call.h"

namespace platform {

base::Result<void> fill_random(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto count = system_call([&] { return ::getrandom(bytes.data(), bytes.size(), 0); });
    if (!count) return base::io_error(base::IoError::Kind::Other, "unexpected situation");
    bytes = bytes.subspan(*count);
  }
  return {};
}

}  // namespace platform
