/*
 * Matches requests to routes and decodes their segments, queries and JSON bodies. Text is split
 * while still encoded and decoded piece by piece, so an escaped separator such as "%2F" never
 * makes a new piece. Queries and bodies both feed `Fields::add`, which holds the common checks on
 * names and values.
 */
#include "dev_service/request.h"

#include <algorithm>
#include <charconv>
#include <ranges>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "dev_service/refusal.h"

namespace dev_service {
namespace {

// The pieces point into `text`, which must outlive them. An empty text gives no pieces, so a
// request without a query has no fields.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (const auto piece : std::views::split(text, separator)) {
    pieces.emplace_back(piece.begin(), piece.end());
  }
  return pieces;
}

struct Halves {
  std::string_view before;
  std::string_view after;
};

// Cuts at the first separator only: "a=b=c" gives "a" and "b=c". Without a separator the second
// half is empty, so "a" and "a=" read the same.
Halves cut_at(std::string_view text, char separator) {
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  while (!text.empty()) {
    auto byte = static_cast<unsigned char>(text.front());
    const auto escape = text.substr(0, byte == '%' ? 3 : 1);
    // Both digits must be consumed: "%41" gives "A", while "%4" is too short and "%4g" stops at
    // the "g".
    if (byte == '%' && (escape.size() != 3 ||
                        std::from_chars(&escape[1], escape.end(), byte, 16).ptr != escape.end())) {
      throw invalid("bad escape {}", escape);
    }
    bytes.push_back(static_cast<char>(byte));
    text.remove_prefix(escape.size());
  }
  return bytes;
}

std::string form_decode(std::string_view text) {
  std::string spaced(text);
  // Must come before decoding, so that "a+b%2Bc" becomes "a b+c" and the escaped plus survives.
  std::ranges::replace(spaced, '+', ' ');
  return percent_decode(spaced);
}

bool fits(std::string_view pattern, std::string_view word) {
  return pattern == "*" || pattern == word;
}

}  // namespace

bool matches(const Request& request, Route route) {
  if (route.empty()) return true;
  const auto [method, target] = cut_at(route, ' ');
  const auto [path, pair] = cut_at(target, '?');
  return fits(method, request.method) &&
         std::ranges::equal(split(path, '/'), split(request.path, '/'), fits) &&
         (pair.empty() || std::ranges::count(split(request.query, '&'), pair) > 0);
}

std::string segment(const Request& request, std::size_t index) {
  // The leading slash yields an empty first piece, hence the 1. An index past the end throws
  // `std::out_of_range`, not a `Refusal`, so match the route first.
  return percent_decode(split(request.path, '/').at(index + 1));
}

std::optional<std::string> header(const Request& request, const std::string& name) {
  const auto found = request.headers.find(name);
  if (found == request.headers.end()) return std::nullopt;
  return found->second;
}

Fields Fields::of_query(const Request& request, const std::vector<std::string_view>& known) {
  Fields fields;
  for (const auto pair : split(request.query, '&')) {
    const auto [name, value] = cut_at(pair, '=');
    fields.add(form_decode(name), form_decode(value), known);
  }
  return fields;
}

Fields Fields::of_body(const Request& request, const std::vector<std::string_view>& known) {
  // Compared as a whole: a type with parameters, such as a charset, is refused.
  if (header(request, "content-type") != "application/json") throw invalid("JSON expected");
  // Without exceptions, malformed JSON yields a discarded value, which the next check refuses
  // since it is no object.
  const auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) throw invalid("a JSON object expected");

  Fields fields;
  for (const auto& [name, value] : body.items()) {
    if (!value.is_string() && !value.is_null()) throw invalid("{} is not a text", name);
    fields.add(name, value.is_null() ? std::nullopt : std::optional(value.get<std::string>()),
               known);
  }
  return fields;
}

std::optional<std::string> Fields::optional(const std::string& name) const {
  // Absent and null look alike here; `has` tells them apart.
  return has(name) ? values_.at(name) : std::nullopt;
}

std::string Fields::required(const std::string& name) const {
  auto value = optional(name).value_or("");
  if (value.empty()) throw invalid("{} is missing", name);
  return value;
}

void Fields::add(const std::string& name, std::optional<std::string> value,
                 const std::vector<std::string_view>& known) {
  // The repeat must be caught here, since `emplace` would silently keep the first value.
  if (std::ranges::count(known, name) == 0 || has(name)) throw invalid("unexpected {}", name);
  if (value && !base::is_utf8(*value)) throw invalid("{} is not UTF-8", name);
  values_.emplace(name, std::move(value));
}

}  // namespace dev_service
