#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorell_desktop_core {

/// The SipHash-1-3 digest of `bytes` under a key of zeros. None if the crypto library fails.
std::optional<std::uint64_t> siphash13(std::string_view bytes);

}  // namespace vantorell_desktop_core
