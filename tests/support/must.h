#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/result.h"

namespace support {

/// The value of a result that has to succeed. A failure throws, which ends the test with the
/// error's text.
template <class T, class E>
T must(base::Result<T, E> result, std::source_location at = std::source_location::current()) {
  if (!result) {
    throw std::runtime_error(fmt::format("{}:{}: {}", at.file_name(), at.line(), result.error()));
  }
  return base::detail::unwrap(std::move(result));
}

/// The text of a result's error, to compare with what was expected.
template <class T, class E>
std::string error_of(const base::Result<T, E>& result) {
  return result ? "(succeeded)" : std::string(result.error().text());
}

}  // namespace support
