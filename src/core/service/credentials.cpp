/*
 * Stores, loads and deletes device keys, with the keyring as first choice and a JSON file per
 * identity as fallback. Both places hold the same JSON, so `load` decodes either alike. `store`
 * clears the place it did not use, since `load` turns to the file only when the keyring is
 * unusable or has no entry.
 */
#include "core/service/credentials.h"

#include <algorithm>
#include <string>

#include "base/product.h"
#include "base/say.h"
#include "core/product_folders.h"
#include "core/service/decode.h"
#include "platform/file.h"

namespace vantorell_desktop_core::credentials {
namespace {

using base::IoError;
using platform::Keyring;
using platform::KeyringError;
using Category = KeyringError::Category;

Keyring::Entry entry_of(std::string_view id_tag) {
  return {.service = std::string(base::kProductName), .account = std::string(id_tag)};
}

/// Whether the keyring as a whole is out of order, as opposed to one entry.
bool is_unusable(const KeyringError& failure) {
  // A missing entry or a key that is too long does not count; callers test for those themselves.
  return failure.category() == Category::PlatformFailure ||
         failure.category() == Category::NoStorageAccess;
}

Result<void> write_fallback(const api::PairResult& key, const KeyringError& why) {
  const auto path = TRY(fallback_path(key.id_tag));
  base::say("warning: OS keyring unusable ({}); storing credentials in {} (per-user profile ACL)",
            why, path);
  TRY(platform::create_private_folders(path.parent_path()));
  TRY(platform::write_durably(path, key.to_json()));
  return {};
}

Result<std::optional<std::string>> read_fallback(std::string_view id_tag) {
  auto text = platform::read_text_file(TRY(fallback_path(id_tag)));
  // Only a missing file means that there is no key. Other read errors go to the caller.
  if (failed_with(text, IoError::Kind::NotFound)) return std::nullopt;
  return TRY(std::move(text));
}

Result<std::optional<std::string>> stored_text(std::string_view id_tag, Keyring& keyring) {
  const auto text = keyring.get(entry_of(id_tag));
  if (text) return *text;
  // No entry also leads to the file, because a key too long for a working keyring is kept there.
  // Other failures are reported.
  if (is_unusable(text.error()) || text.error().category() == Category::NoEntry) {
    return read_fallback(id_tag);
  }
  return std::unexpected(keyring_err(text.error()));
}

}  // namespace

Result<void> store(const api::PairResult& key, Keyring& keyring) {
  const auto kept = keyring.set(entry_of(key.id_tag), key.to_json());
  if (kept) {
    // A file left from an earlier fallback would come back as the key whenever the keyring became
    // unusable.
    TRY(remove_fallback(key.id_tag));
    return {};
  }
  if (!is_unusable(kept.error()) && kept.error().category() != Category::TooLong) {
    return std::unexpected(keyring_err(kept.error()));
  }
  // The file is written first, so if that fails, the earlier keyring entry is still there.
  TRY(write_fallback(key, kept.error()));
  // `load` asks the keyring first, where an older key would hide this one.
  std::ignore = keyring.remove(entry_of(key.id_tag));
  return {};
}

Result<std::optional<Credentials>> load(std::string_view id_tag, Keyring& keyring) {
  const auto text = TRY(stored_text(id_tag, keyring));
  if (!text) return std::nullopt;
  // Text that cannot be decoded is an error, not a missing key.
  return TRY(decode_json<Credentials>(*text));
}

Result<void> delete_key(std::string_view id_tag, Keyring& keyring) {
  const bool had_file = TRY(remove_fallback(id_tag));
  const auto removed = keyring.remove(entry_of(id_tag));
  if (removed || removed.error().category() == Category::NoEntry) return {};
  // With the keyring unusable, a removed file is enough for success. Without one, nothing was
  // forgotten, and the failure is reported.
  if (had_file && is_unusable(removed.error())) return {};
  return std::unexpected(keyring_err(removed.error()));
}

Result<Path> fallback_path(std::string_view id_tag) {
  auto name = fmt::format("{}.json", id_tag);
  // Keeps the name a single path component: "a/b" gives "a_b.json".
  std::ranges::replace_if(name, [](char c) { return c == '/' || c == '\\'; }, '_');
  return TRY(roaming_product_folder()) / "credentials" / name;
}

Result<bool> remove_fallback(std::string_view id_tag) {
  const auto removed = platform::remove_file(TRY(fallback_path(id_tag)));
  if (failed_with(removed, IoError::Kind::NotFound)) return false;
  TRY(removed);
  return true;
}

ClientError keyring_err(const KeyringError& failure) {
  return IoError(IoError::Kind::Other, "keyring: " + failure.text());
}

}  // namespace vantorell_desktop_core::credentials
