#include "base/json_value.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace base::json {
namespace {

using Kind = Value::Kind;

/// An array or object that would open this level is left out.
constexpr std::size_t kDepthLimit = 128;

constexpr std::string_view kTrailing = "trailing characters";

/// Feeds the parser and lets us see how far it has read, which it does not tell.
class Cursor {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  Cursor(std::string_view document, std::size_t& offset) : document_(document), offset_(&offset) {}

  char operator*() const { return document_[*offset_]; }
  Cursor& operator++() {
    ++*offset_;
    return *this;
  }
  bool operator==(const Cursor& other) const { return *offset_ == *other.offset_; }

 private:
  std::string_view document_;
  std::size_t* offset_;
};

/// Turns the parser's events into a tree.
class Builder final : public nlohmann::json::json_sax_t {
 public:
  explicit Builder(std::string_view document) : document_(document) {}

  Result<Value, Fault> build() && {
    std::size_t size = document_.size();
    if (!nlohmann::json::sax_parse(Cursor(document_, offset_), Cursor(document_, size), this)) {
      return std::unexpected(std::move(fault_));
    }
    // The parser takes a zero byte for the end of the document.
    if (document_.contains('\0')) return std::unexpected(Fault{std::string(kTrailing), offset_});
    return *std::move(root_);
  }

  bool null() override { return add(Kind::Null, {}); }
  bool boolean(bool flag) override { return add(Kind::Boolean, flag ? "true" : "false"); }
  bool number_integer(std::int64_t n) override { return add(Kind::Integer, std::to_string(n)); }
  bool number_unsigned(std::uint64_t n) override { return add(Kind::Integer, std::to_string(n)); }
  bool string(std::string& text) override { return add(Kind::String, text); }
  bool binary(binary_t&) override { return false; }

  /// Integers beyond 64 bits arrive here too.
  bool number_float(double, const std::string& written) override {
    const bool whole = written.find_first_not_of("-0123456789") == std::string::npos;
    return add(whole ? Kind::Integer : Kind::Fraction, written);
  }

  bool key(std::string& name) override {
    key_ = name;
    return true;
  }

  bool start_object(std::size_t) override { return open(Kind::Object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Kind::Array); }
  bool end_array() override { return close(); }

  /// The parser's own wording quotes the document, secrets and all.
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::json::exception&) override {
    fault_ = {std::string(syntax_message(position)), offset_};
    return false;
  }

 private:
  std::string_view syntax_message(std::size_t position) const {
    if (root_) return kTrailing;
    return position > document_.size() ? "EOF while parsing a value" : "malformed JSON";
  }

  bool add(Kind kind, std::string text) {
    if (levels_left_out_ == 0) {
      attach({.kind = kind, .key = std::exchange(key_, {}), .text = std::move(text)});
    }
    return true;
  }

  bool open(Kind kind) {
    if (open_.size() + 1 < kDepthLimit) {
      open_.push_back({.kind = kind, .key = std::exchange(key_, {})});
    } else {
      open_.back().too_deep = true;
      ++levels_left_out_;
    }
    return true;
  }

  bool close() {
    if (levels_left_out_ > 0) {
      --levels_left_out_;
      key_.clear();  // The key of what was left out, which no later element may take.
    } else {
      Value closed = std::move(open_.back());
      open_.pop_back();
      attach(std::move(closed));
    }
    return true;
  }

  void attach(Value&& value) {
    value.end = offset_;
    if (open_.empty()) {
      root_ = std::move(value);
    } else {
      open_.back().too_deep |= value.too_deep;
      open_.back().items.push_back(std::move(value));
    }
  }

  std::string_view document_;
  std::size_t offset_ = 0;
  std::string key_;
  std::vector<Value> open_;
  std::size_t levels_left_out_ = 0;
  std::optional<Value> root_;
  Fault fault_;
};

}  // namespace

Result<Value, Fault> parse(std::string_view document) { return Builder(document).build(); }

IoError locate(const Fault& fault, std::string_view document) {
  const auto before = document.substr(0, fault.offset);
  const auto line = std::ranges::count(before, '\n') + 1;
  const auto column = std::find(before.rbegin(), before.rend(), '\n') - before.rbegin();
  return {IoError::Kind::InvalidData,
          fmt::format("{} at line {} column {}", fault.message, line, column)};
}

}  // namespace base::json
