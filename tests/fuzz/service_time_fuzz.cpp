// A time as the service writes it in a record.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "core/sync/service_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Nothing before 1601, and nothing beyond what the last day of 9999 can roll over to.
  if (const auto time = vantorell_desktop_core::tree::parse_time(text)) {
    FUZZ_CHECK(*time >= sys_days(year(1601) / 1 / 1));
    FUZZ_CHECK(*time < sys_days(year(10000) / 2 / 1));
  }
  return 0;
}
