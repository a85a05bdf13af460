#include "base/json_writer.h"

#include <fmt/format.h>

#include "base/text.h"

namespace base::json {
namespace {

std::string string_literal(std::string_view text) {
  std::string literal = "\"";
  for (const char byte : lossy_utf8(text)) {
    switch (byte) {
      case '"': literal += "\\\""; break;
      case '\\': literal += "\\\\"; break;
      case '\b': literal += "\\b"; break;
      case '\f': literal += "\\f"; break;
      case '\n': literal += "\\n"; break;
      case '\r': literal += "\\r"; break;
      case '\t': literal += "\\t"; break;
      default:
        if (const auto code = static_cast<unsigned char>(byte); code < ' ') {
          literal += fmt::format("\\u{:04x}", code);
        } else {
          literal += byte;
        }
    }
  }
  return literal + '"';
}

}  // namespace

Object& Object::text(std::string_view key, std::optional<std::string_view> value) {
  return add(key, value ? string_literal(*value) : "null");
}

Object& Object::flag(std::string_view key, bool value) {
  return add(key, value ? "true" : "false");
}

Object& Object::add(std::string_view key, std::string_view written) {
  if (!members_.empty()) members_ += ',';
  members_.append(string_literal(key)).append(":").append(written);
  return *this;
}

}  // namespace base::json
