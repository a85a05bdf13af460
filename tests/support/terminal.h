#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "support/child.h"
#include "support/files.h"

namespace support {

/// A pseudo-terminal, seen from the side of the person who sits at it.
class Terminal {
 public:
  explicit Terminal(int columns = 80);

  /// What programs open to use it.
  const Path& device() const { return device_; }

  void type(std::string_view keys) const;

  /// All that has appeared so far, without carriage returns.
  const std::string& screen();

  /// Whether typed keys appear.
  bool echoes() const;

  /// As when its window is closed: programs get SIGHUP, and their writes fail.
  void close() { master_.reset(); }

 private:
  std::optional<platform::File> master_;
  Path device_;
  std::string screen_;
};

/// `command` as if it had been typed at the terminal, which is its console and all its streams.
Command at(const Terminal& terminal, Command command);

}  // namespace support
