// mounts.toml, which a user may have edited by hand.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "check.h"
#include "core/control/config.h"

using vantorell_desktop_core::config::Config;

namespace {

// Saving goes to a folder of this run's own, in memory, so that each input costs little.
const std::string kHome = "/dev/shm/vantorell-config-fuzz-" + std::to_string(getpid());

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("XDG_CONFIG_HOME", kHome.c_str(), 1);
  std::atexit([] { std::filesystem::remove_all(kHome); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // What the daemon read, it writes back so that it reads the same again. Only a mountpoint that
  // is not UTF-8 cannot be written, and the file cannot hold one.
  if (const auto config = Config::parse(text)) {
    FUZZ_CHECK(config->save());
    const auto again = Config::load();
    FUZZ_CHECK(again && *again == *config);
  }
  return 0;
}
