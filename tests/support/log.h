#pragma once

#include <string_view>

namespace support {

/// Whether the running test has logged a line that contains `text`. Lines read like
/// "WARN vantorell::daemon: accept: client sent no token".
bool logged(std::string_view text);

}  // namespace support
