#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Writing a reply.
namespace dev_service {

struct Reply {
  int status = 204;
  std::string content_type;
  std::map<std::string, std::string> headers;
  std::string_view body;
  std::shared_ptr<const std::string> storage;  ///< What `body` points into.
};

/// A JSON object, written member by member.
class JsonObject {
 public:
  JsonObject& text(std::string_view key, std::string_view value);
  /// Null in place of an empty text.
  JsonObject& text_or_null(std::string_view key, std::string_view value);
  JsonObject& number(std::string_view key, std::int64_t value);
  /// Seconds since 1970, as RFC 3339 writes them.
  JsonObject& time(std::string_view key, std::int64_t seconds);
  JsonObject& raw(std::string_view key, std::string_view json);

  std::string json() const { return "{" + members_ + "}"; }

 private:
  std::string members_;
};

std::string json_array(const std::vector<JsonObject>& objects);

Reply json_reply(int status, std::string json);

/// The envelope of every success.
Reply data_reply(const JsonObject& data, int status = 200);
Reply list_reply(const std::vector<JsonObject>& data, std::string_view next = {});

std::string error_json(std::string_view code, std::string_view message);

}  // namespace dev_service
