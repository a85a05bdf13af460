// A name that the service gives, as it becomes a name on the local disk.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "check.h"
#include "core/store/names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kLongestComponent = 255;

  // Always exactly one path component that Linux takes, in UTF-8.
  const auto encoded = vantorell_desktop_core::names::encode_name(name);
  FUZZ_CHECK(!encoded.empty() && encoded != "." && encoded != "..");
  FUZZ_CHECK(!encoded.contains('/') && !encoded.contains('\0'));
  FUZZ_CHECK(encoded.size() <= kLongestComponent);
  FUZZ_CHECK(base::is_utf8(encoded));
  return 0;
}
