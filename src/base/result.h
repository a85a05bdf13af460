#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace base {

/// A local failure: a kind for code to decide on and a text for people to read.
class IoError {
 public:
  enum class Kind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    Busy,
    InvalidInput,
    InvalidData,
    TimedOut,
    UnexpectedEof,
    WriteZero,
    Unsupported,
    Stopped,  ///< The caller's stop token ended the call.
    Other,
  };

  IoError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  /// An error of the operating system, in its words.
  explicit IoError(std::error_code code);

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  /// What the operating system said. Zero for an error that did not come from there.
  std::error_code code() const { return code_; }

  bool operator==(const IoError&) const = default;

 private:
  Kind kind_;
  std::string text_;
  std::error_code code_;
};

/// A value or the reason why there is none. Ignoring one takes `std::ignore =`.
template <class T, class E = IoError>
class [[nodiscard]] Result : public std::expected<T, E> {
 public:
  using std::expected<T, E>::expected;
};

/// A failed result: `return io_error(IoError::Kind::Other, "mount {}: {}", root, cause);`
template <class... Args>
std::unexpected<IoError> io_error(IoError::Kind kind, fmt::format_string<Args...> text,
                                  Args&&... args) {
  return std::unexpected(IoError(kind, fmt::format(text, std::forward<Args>(args)...)));
}

template <class T>
bool failed_with(const Result<T>& result, IoError::Kind kind) {
  return !result && result.error().kind() == kind;
}

/// The failed result of a call that was asked to stop.
std::unexpected<IoError> stopped();

/// Every error type has `text()`, its wording for people, and formats as that.
template <class E>
concept HasText = requires(const E& error) {
  { error.text() } -> std::convertible_to<std::string_view>;
};

namespace detail {

template <class T, class E>
T unwrap(std::expected<T, E>&& result) {
  if constexpr (!std::is_void_v<T>) return *std::move(result);
}

}  // namespace detail
}  // namespace base

template <base::HasText E>
struct fmt::formatter<E> : fmt::formatter<std::string_view> {
  auto format(const E& error, format_context& context) const {
    return formatter<std::string_view>::format(error.text(), context);
  }
};

/// The value of a result; on failure, returns its error from the enclosing function.
/// Keep it out of braced initializers, where g++ 12 leaks the members made before it.
#define TRY(...) BASE_TRY_AS(BASE_CONCAT(tried_, __COUNTER__), __VA_ARGS__)

// NOLINTBEGIN(bugprone-macro-parentheses): `result` is a name being declared.
#define BASE_TRY_AS(result, ...)                                    \
  __extension__({                                                   \
    auto result = (__VA_ARGS__);                                    \
    if (!result) return std::unexpected(std::move(result).error()); \
    ::base::detail::unwrap(std::move(result));                      \
  })
// NOLINTEND(bugprone-macro-parentheses)
#define BASE_CONCAT(a, b) BASE_CONCAT_EXPANDED(a, b)
#define BASE_CONCAT_EXPANDED(a, b) a##b
