// A line that reaches the daemon, or its client, from the other end of the socket.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "core/control/ipc.h"

using namespace vantorell_desktop_core::ipc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  // What was read can be written, and reads back as the same request. Writing is a function of
  // the fields alone, so equal lines mean equal requests.
  if (const auto request = decode_request(line)) {
    const auto written = encode(*request);
    FUZZ_CHECK(written && written->ends_with('\n'));
    FUZZ_CHECK(std::string_view(*written).find('\n') == written->size() - 1);
    const auto again = decode_request(*written);
    FUZZ_CHECK(again && again->index() == request->index() &&
               encode(*again).value_or("") == *written);
  }

  if (const auto reply = decode_reply(line)) {
    const auto again = decode_reply(encode(*reply));
    FUZZ_CHECK(again && again->kind == reply->kind && again->text == reply->text);
  }
  return 0;
}
