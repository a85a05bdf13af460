#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base::json {

/// A JSON value as it was written: members keep their order, and a repeated key stays repeated.
struct Value {
  enum class Kind { Null, Boolean, Integer, Fraction, String, Array, Object };

  Kind kind = Kind::Null;
  std::string key;           ///< Its name, if it is a member of an object.
  std::string text;          ///< A string without its escapes; a boolean or an integer spelled out.
  std::vector<Value> items;  ///< The elements of an array, the members of an object.
  std::size_t end = 0;       ///< The offset in the document at which it ends.
  bool too_deep = false;     ///< Something in it nests beyond the limit and was left out.
};

/// Why reading stopped, and where. It never quotes a string value, which might be a secret.
struct Fault {
  std::string message;
  std::size_t offset = 0;
};

/// The one value that `document` holds. Safe on any input, however deeply it nests.
Result<Value, Fault> parse(std::string_view document);

/// The fault as an `InvalidData` error that ends with its line and column in `document`.
IoError locate(const Fault& fault, std::string_view document);

}  // namespace base::json
