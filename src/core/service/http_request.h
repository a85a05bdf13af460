#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/service/url.h"

namespace vantorell_desktop_core::http {

/// How requests travel. The time-outs are real time, whatever clock the caller runs on.
struct Transport {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  /// The limit of each wait for the server, not of the whole request.
  std::chrono::milliseconds read_timeout = std::chrono::seconds(60);
  /// Certificates in PEM form that are trusted beside the built-in roots.
  std::string extra_roots;
  /// An "address:port" that takes every connection. Requests still name their own host, and
  /// certificates are still checked against it.
  std::optional<std::string> connect_to;
};

enum class Method { Get, Post, Put, Patch, Delete };

/// A request under construction.
struct Request {
  struct Header {
    std::string name;
    std::string value;
  };

  /// Given no value, it adds nothing.
  Request& query(std::string_view name, std::optional<std::string_view> value) {
    if (value) url.append_query(name, *value);
    return *this;
  }

  Request& header(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value)});
    return *this;
  }

  /// `bytes` are not copied: they must outlive the response.
  Request& content(std::string type, std::string_view bytes) {
    body = bytes;
    return header("content-type", std::move(type));
  }

  Method method;
  Url url;
  std::vector<Header> headers;
  std::string_view body;
};

}  // namespace vantorell_desktop_core::http
