#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace platform {

/// A failure of the keyring: a category for code to decide on and a text for people to read.
class KeyringError {
 public:
  enum class Category {
    PlatformFailure,
    NoStorageAccess,  ///< The keyring cannot be reached, or stays locked.
    NoEntry,
    BadEncoding,
    TooLong,
    Invalid,
    Ambiguous,
  };

  KeyringError(Category category, std::string text) : category_(category), text_(std::move(text)) {}

  Category category() const { return category_; }
  const std::string& text() const { return text_; }

 private:
  Category category_;
  std::string text_;
};

/// The user's store of secrets. Calls block, perhaps while the user is asked to unlock it. Safe to
/// use from any thread.
class Keyring {
 public:
  template <class T>
  using Result = base::Result<T, KeyringError>;

  /// The address of one secret.
  struct Entry {
    std::string service;
    std::string account;
  };

  /// The real one. It costs nothing until it is first asked something.
  static Keyring& system();

  virtual ~Keyring() = default;

  /// Keeps `text`, in place of what the entry held.
  virtual Result<void> set(const Entry& entry, const std::string& text) = 0;
  virtual Result<std::string> get(const Entry& entry) = 0;
  virtual Result<void> remove(const Entry& entry) = 0;
};

}  // namespace platform
