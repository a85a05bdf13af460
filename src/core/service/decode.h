#pragma once

#include <string_view>
#include <utility>

#include "base/json_reader.h"
#include "core/service/error.h"

namespace vantorell_desktop_core {

/// The record that is the whole of `document`, or a `Decode` error with the reader's message.
template <class T>
Result<T> decode_json(std::string_view document) {
  auto record = base::json::decode<T>(document);
  if (!record) return decode_error("{}", record.error());
  return *std::move(record);
}

}  // namespace vantorell_desktop_core
