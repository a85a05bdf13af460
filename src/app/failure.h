#pragma once

#include <expected>
#include <string>
#include <utility>

#include "base/path.h"
#include "base/result.h"

namespace vantorell {

/// A failure on its way to the user. Nothing is left to decide, so only its text remains.
class Failure {
 public:
  explicit Failure(std::string text) : text_(std::move(text)) {}

  /// Implicit, so that `TRY` passes on the error of any lower layer.
  template <base::HasText Cause>
  Failure(const Cause& cause) : text_(cause.text()) {}

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

using base::Path;

template <class T>
using Result = base::Result<T, Failure>;

/// A failed result: `return fail("no mount {}", id);`
template <class... Args>
std::unexpected<Failure> fail(fmt::format_string<Args...> text, Args&&... args) {
  return std::unexpected(Failure(fmt::format(text, std::forward<Args>(args)...)));
}

/// `result`, with `path` named in front of its error.
template <class T, class E>
Result<T> about(const Path& path, base::Result<T, E> result) {
  if (!result) return fail("{}: {}", path, result.error());
  return result;
}

}  // namespace vantorell
