#pragma once

#include <string>
#include <vector>

// A test cannot cut the power, but one that links `test_flushes` sees every flush.
namespace support {

/// The names of the files and folders that were flushed since the last call, in order.
std::vector<std::string> take_flushed();

}  // namespace support
