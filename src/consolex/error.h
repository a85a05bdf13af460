#pragma once

#include <string>

#include "base/result.h"

namespace consolex {
namespace error {

struct Error {
  enum class Kind { Create, Release, InvalidMode, ReadInput };

  std::string text() const;

  Kind kind;
  std::string detail;  ///< The system's words, or the text that names no mode.
};

}  // namespace error

template <class T>
using Result = base::Result<T, error::Error>;

}  // namespace consolex
