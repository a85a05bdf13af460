#include "base/json_reader.h"

#include <algorithm>
#include <concepts>
#include <utility>

#include "base/text.h"

namespace base::json {
namespace {

using Kind = Value::Kind;
using Fields = std::span<const Field>;

template <class... Args>
std::unexpected<Fault> fault(const Value& at, fmt::format_string<Args...> text, Args&&... args) {
  return std::unexpected(Fault{fmt::format(text, std::forward<Args>(args)...), at.end});
}

std::string_view name_of(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "boolean";
    case Kind::Integer: return "integer";
    case Kind::Fraction: return "floating point";
    case Kind::String: return "string";
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  std::unreachable();
}

template <std::integral T>
Status read_integer(const Value& value, T& number, std::string_view expected) {
  TRY(expect(value, Kind::Integer, expected));
  const auto parsed = parse_decimal<T>(value.text);
  if (!parsed) {
    return fault(value, "invalid value: integer `{}`, expected {}", value.text, expected);
  }
  number = *parsed;
  return {};
}

Status read_members(const Value& object, Fields fields) {
  std::vector<bool> seen(fields.size());
  for (const Value& member : object.items) {
    const auto field = std::ranges::find(fields, member.key, &Field::key);
    if (field == fields.end()) continue;
    if (seen[field - fields.begin()]) return fault(member, "duplicate field `{}`", member.key);
    seen[field - fields.begin()] = true;
    TRY(field->fill(member));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].is_required() && !seen[i]) {
      return fault(object, "missing field `{}`", fields[i].key());
    }
  }
  return {};
}

Status read_elements(const Value& array, std::string_view name, Fields fields) {
  const auto given = std::min(array.items.size(), fields.size());
  for (std::size_t i = 0; i < given; ++i) TRY(fields[i].fill(array.items[i]));
  if (given < array.items.size() ||
      std::ranges::any_of(fields.subspan(given), &Field::is_required)) {
    return fault(array, "invalid length {}, expected {} with {} element{}", array.items.size(),
                 name, fields.size(), fields.size() == 1 ? "" : "s");
  }
  return {};
}

Result<Variant, Fault> choose(std::string_view tag, std::span<const std::string_view> tags,
                              Value content) {
  const auto known = std::ranges::find(tags, tag);
  if (known == tags.end()) {
    return fault(content, "unknown variant `{}`, expected one of `{}`", tag,
                 fmt::join(tags, "`, `"));
  }
  return Variant{static_cast<std::size_t>(known - tags.begin()), std::move(content)};
}

}  // namespace

Status expect(const Value& value, Kind kind, std::string_view expected) {
  if (value.kind == kind) return {};
  return fault(value, "invalid type: {}, expected {}", name_of(value.kind), expected);
}

Status expect_whole(const Value& value) {
  if (value.too_deep) return fault(value, "recursion limit exceeded");
  return {};
}

Status read(const Value& value, bool& flag) {
  TRY(expect(value, Kind::Boolean, "a boolean"));
  flag = value.text == "true";
  return {};
}

Status read(const Value& value, std::int64_t& number) { return read_integer(value, number, "i64"); }

Status read(const Value& value, std::uint64_t& number) {
  return read_integer(value, number, "u64");
}

Status read(const Value& value, std::string& text) {
  TRY(expect(value, Kind::String, "a string"));
  text = value.text;
  return {};
}

Status read(const Value& value, Path& path) {
  TRY(expect(value, Kind::String, "a path string"));
  path = value.text;
  return {};
}

Status read_record(const Value& value, std::string_view name, std::initializer_list<Field> fields) {
  if (value.kind == Kind::Array) return read_elements(value, name, fields);
  TRY(expect(value, Kind::Object, name));
  return read_members(value, fields);
}

Status read_shared_record(const Value& value, std::string_view name,
                          std::initializer_list<Field> fields) {
  TRY(expect(value, Kind::Object, name));
  TRY(expect_whole(value));
  return read_members(value, fields);
}

Result<Variant, Fault> variant_by_tag(const Value& value, std::string_view name,
                                      std::string_view tag_key,
                                      std::span<const std::string_view> tags) {
  TRY(expect_whole(value));
  std::string tag;
  Value content = value;
  if (value.kind != Kind::Array) {
    TRY(read_record(value, name, {required(tag_key, tag)}));
  } else if (value.items.empty()) {
    return fault(value, "missing field `{}`", tag_key);
  } else {
    TRY(read(value.items.front(), tag));
    content.items.erase(content.items.begin());
  }
  return choose(tag, tags, std::move(content));
}

Result<Variant, Fault> variant_by_key(const Value& value, std::string_view name,
                                      std::span<const std::string_view> tags) {
  TRY(expect(value, Kind::Object, name));
  if (value.items.size() != 1) {
    return fault(value, "invalid length {}, expected {} with 1 key", value.items.size(), name);
  }
  return choose(value.items.front().key, tags, value.items.front());
}

}  // namespace base::json
