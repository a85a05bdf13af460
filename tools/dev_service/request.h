#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev_service/records.h"

// Reading a request. What is malformed throws a `Refusal`.
namespace dev_service {

bool matches(const Request& request, Route route);

/// The decoded path segment; "api" is number 0.
std::string segment(const Request& request, std::size_t index);

std::optional<std::string> header(const Request& request, const std::string& name);

/// The named texts of a query or of a JSON body.
class Fields {
 public:
  /// These refuse a name that is not among `known`, and one that is given twice.
  static Fields of_query(const Request& request, const std::vector<std::string_view>& known);
  static Fields of_body(const Request& request, const std::vector<std::string_view>& known);

  /// Whether it is given, if only as null.
  bool has(const std::string& name) const { return values_.contains(name); }
  std::optional<std::string> optional(const std::string& name) const;
  /// Refuses an empty text too.
  std::string required(const std::string& name) const;

 private:
  void add(const std::string& name, std::optional<std::string> value,
           const std::vector<std::string_view>& known);

  std::map<std::string, std::optional<std::string>> values_;
};

}  // namespace dev_service
