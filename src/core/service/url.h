#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantorell_desktop_core::http {

/// An absolute address in its normal form: scheme and host in lower-case ASCII, no default port.
class Url {
 public:
  /// The error's text says what is wrong with `text`.
  static base::Result<Url> parse(const std::string& text);

  const std::string& scheme() const { return scheme_; }

  /// Whether the host is "localhost" or a loopback address.
  bool is_loopback() const;

  /// Scheme, host and port, as in "https://example.com:8443".
  std::string origin() const;
  std::string text() const { return origin() + path_ + query_; }

  /// Appends each segment to the path, encoded so that it stays one. Refuses an empty segment, "."
  /// and "..", which would lead to another path, before it appends any.
  base::Result<void> append_path(std::initializer_list<std::string_view> segments);

  /// Appends a pair to the query, encoded as in a form.
  void append_query(std::string_view name, std::string_view value);

 private:
  Url() = default;

  std::string scheme_;
  std::string host_;
  std::optional<std::string> port_;
  std::string path_;
  std::string query_;
};

/// `host` if it is a whole address already, else the HTTPS address of that host.
std::string with_scheme(std::string_view host);

}  // namespace vantorell_desktop_core::http
