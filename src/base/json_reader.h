#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/path.h"
#include "base/result.h"

// Reads JSON into records. A type becomes readable through a function `read` in its namespace:
//
//   json::Status read(const json::Value& value, Channel& channel) {
//     return json::read_record(value, "struct Channel",
//                              {json::required("name", channel.name),
//                               json::optional("title", channel.title)});
//   }
//
//   const auto channels = TRY(json::decode<std::vector<Channel>>(text));
namespace base::json {

using Status = Result<void, Fault>;

Status read(const Value& value, bool& flag);
Status read(const Value& value, std::int64_t& number);
Status read(const Value& value, std::uint64_t& number);
Status read(const Value& value, std::string& text);
Status read(const Value& value, Path& path);

/// Fails with "invalid type" unless `value` is of that kind.
Status expect(const Value& value, Value::Kind kind, std::string_view expected);

/// Fails unless `value` was kept whole. Only what is skipped unseen may nest beyond the limit.
Status expect_whole(const Value& value);

template <class T>
Status read(const Value& value, std::optional<T>& maybe) {
  if (value.kind == Value::Kind::Null) return {};
  return read(value, maybe.emplace());
}

template <class T>
Status read(const Value& value, std::vector<T>& list) {
  TRY(expect(value, Value::Kind::Array, "a sequence"));
  list.reserve(value.items.size());
  for (const Value& item : value.items) TRY(read(item, list.emplace_back()));
  return {};
}

/// One row of a record's table: a key, and the member that takes its value.
class Field {
 public:
  enum class Presence { Required, Optional };

  template <class T>
  Field(std::string_view key, Presence presence, T& member)
      : key_(key),
        presence_(presence),
        member_(&member),
        read_([](const Value& value, void* to) { return read(value, *static_cast<T*>(to)); }) {}

  std::string_view key() const { return key_; }
  bool is_required() const { return presence_ == Presence::Required; }
  Status fill(const Value& value) const { return read_(value, member_); }

 private:
  std::string_view key_;
  Presence presence_;
  void* member_;
  Status (*read_)(const Value&, void*);
};

Field required(std::string_view key, auto& member) {
  return {key, Field::Presence::Required, member};
}

/// If the key is absent, the member stays as it is.
Field optional(std::string_view key, auto& member) {
  return {key, Field::Presence::Optional, member};
}

/// Reads an object, whose unknown keys are skipped, or an array of the values in the order of
/// `fields`. `name` is what messages call the record, as in "struct Channel".
Status read_record(const Value& value, std::string_view name, std::initializer_list<Field> fields);

/// Like `read_record`, for a record that shares its object with another one, which the caller
/// then reads from the same value. There is no array form.
Status read_shared_record(const Value& value, std::string_view name,
                          std::initializer_list<Field> fields);

/// One alternative of a union: its place among the tags, and the value to read it from.
struct Variant {
  std::size_t index = 0;
  Value content;
};

/// The alternative named by the member `tag_key` of an object, or by the first element of an
/// array. Its content is the rest, for `read_record`. `name` is what messages call the union.
Result<Variant, Fault> variant_by_tag(const Value& value, std::string_view name,
                                      std::string_view tag_key,
                                      std::span<const std::string_view> tags);

/// The alternative named by the only key of an object. Its content is that key's value.
Result<Variant, Fault> variant_by_key(const Value& value, std::string_view name,
                                      std::span<const std::string_view> tags);

/// The `T` that is the whole of `document`, or an `InvalidData` error that says why and where not.
template <class T>
Result<T> decode(std::string_view document) {
  const auto value = parse(document);
  if (!value) return std::unexpected(locate(value.error(), document));
  T decoded{};
  const auto status = read(*value, decoded);
  if (!status) return std::unexpected(locate(status.error(), document));
  return decoded;
}

}  // namespace base::json
