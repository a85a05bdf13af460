#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base::json {

/// Writes one compact object, with its members in the order in which they are added:
///
///   json::Object().text("cmd", "unmount").flag("discard", false).str()
class Object {
 public:
  /// A string, or null for none. Bytes that are not UTF-8 become U+FFFD.
  Object& text(std::string_view key, std::optional<std::string_view> value);
  Object& flag(std::string_view key, bool value);

  std::string str() const { return '{' + members_ + '}'; }

 private:
  Object& add(std::string_view key, std::string_view written);

  std::string members_;
};

}  // namespace base::json
