// The service's replies and the stored device key, read through the one record reader.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_reader.h"
#include "check.h"
#include "core/service/decode.h"
#include "core/service/error.h"
#include "core/service/key_records.h"
#include "core/service/records.h"
#include "core/service/session.h"

namespace {

using namespace vantorell_desktop_core;
namespace json = base::json;

/// Every value lies inside the document and ends no later than what holds it; only the members
/// of an object have keys.
void check_tree(const json::Value& value, std::size_t size) {
  FUZZ_CHECK(value.end <= size);
  for (const json::Value& item : value.items) {
    FUZZ_CHECK(item.end <= value.end);
    FUZZ_CHECK(value.kind == json::Value::Kind::Object || item.key.empty());
    check_tree(item, size);
  }
  FUZZ_CHECK(value.items.empty() || value.kind == json::Value::Kind::Array ||
             value.kind == json::Value::Kind::Object);
}

template <class T>
void decode(std::string_view document) {
  std::ignore = decode_json<T>(document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);

  if (const auto value = json::parse(document)) check_tree(*value, size);

  decode<api::Page<std::vector<api::FileView>>>(document);
  decode<api::Page<api::FileView>>(document);
  decode<api::FileChanges>(document);
  decode<api::UploadResponse>(document);
  decode<api::PendingReplace>(document);
  decode<api::Page<std::vector<api::VersionView>>>(document);
  decode<api::Page<std::vector<api::Channel>>>(document);
  decode<api::PairInit>(document);
  decode<api::PairStatus>(document);
  decode<api::ProxyToken>(document);
  std::ignore = error::ClientError::from_status(400, document);
  std::ignore = session::jwt_exp(document);

  // The stored key is read back just as it was written.
  if (const auto key = decode_json<api::PairResult>(document)) {
    const auto again = decode_json<api::PairResult>(key->to_json());
    FUZZ_CHECK(again && *again == *key);
  }
  return 0;
}
