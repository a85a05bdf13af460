/*
 * Builds JSON as plain text and wraps it into replies. `JsonObject` gathers its members in one
 * string through `raw`, and the other writers only prepare the value. Finished objects nest by
 * passing their `json()` to `raw` again.
 */
#include "dev_service/reply.h"

#include <fmt/chrono.h>

namespace dev_service {
namespace {

std::string json_string(std::string_view text) {
  std::string json = "\"";
  for (const char byte : text) {
    if (byte == '"' || byte == '\\' || static_cast<unsigned char>(byte) < ' ') {
      json += fmt::format("\\u{:04x}", int{byte});
    } else {
      json += byte;
    }
  }
  json += '"';
  return json;
}

}  // namespace

JsonObject& JsonObject::text(std::string_view key, std::string_view value) {
  return raw(key, json_string(value));
}

JsonObject& JsonObject::text_or_null(std::string_view key, std::string_view value) {
  return value.empty() ? raw(key, "null") : text(key, value);
}

JsonObject& JsonObject::number(std::string_view key, std::int64_t value) {
  return raw(key, std::to_string(value));
}

JsonObject& JsonObject::time(std::string_view key, std::int64_t seconds) {
  return text(key, fmt::format("{:%FT%T}Z", fmt::gmtime(seconds)));
}

// Neither argument is checked or escaped: `json` must be a complete JSON value and `key` must need
// no escapes.
JsonObject& JsonObject::raw(std::string_view key, std::string_view json) {
  members_.append(members_.empty() ? "\"" : ",\"").append(key).append("\":").append(json);
  return *this;
}

std::string json_array(const std::vector<JsonObject>& objects) {
  std::string elements;
  for (const auto& object : objects) {
    elements.append(elements.empty() ? "" : ",").append(object.json());
  }
  return "[" + elements + "]";
}

Reply json_reply(int status, std::string json) {
  // The body is a view, so the text lives in a shared string whose address stays the same when the
  // reply is copied or moved.
  const auto storage = std::make_shared<const std::string>(std::move(json));
  return {
      .status = status, .content_type = "application/json", .body = *storage, .storage = storage};
}

Reply data_reply(const JsonObject& data, int status) {
  return json_reply(status, JsonObject().raw("data", data.json()).json());
}

Reply list_reply(const std::vector<JsonObject>& data, std::string_view next) {
  return json_reply(200,
                    JsonObject().raw("data", json_array(data)).text_or_null("next", next).json());
}

std::string error_json(std::string_view code, std::string_view message) {
  const auto details = JsonObject().text("code", code).text("message", message).json();
  return JsonObject().raw("error", details).json();
}

}  // namespace dev_service
