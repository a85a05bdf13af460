#pragma once

#include <optional>
#include <string_view>

#include "core/service/error.h"
#include "core/service/key_records.h"
#include "platform/keyring.h"

// The device keys of this machine, one for each identity: in the user's keyring or, where that
// cannot be used, in a private file. Calls block, and may be made from any thread.
namespace vantorell_desktop_core::credentials {

/// A key is used just as pairing returned it.
using Credentials = api::PairResult;

/// Keeps `key` in place of any earlier one. Warns on standard error when it resorts to the file.
Result<void> store(const api::PairResult& key,
                   platform::Keyring& keyring = platform::Keyring::system());

/// None if no key is kept for the identity.
Result<std::optional<Credentials>> load(std::string_view id_tag,
                                        platform::Keyring& keyring = platform::Keyring::system());

/// Forgets the key in both places. It stays valid at the service until it is revoked.
Result<void> delete_key(std::string_view id_tag,
                        platform::Keyring& keyring = platform::Keyring::system());

Result<Path> fallback_path(std::string_view id_tag);

/// Removes the fallback file and tells whether there was one.
Result<bool> remove_fallback(std::string_view id_tag);

ClientError keyring_err(const platform::KeyringError& failure);

}  // namespace vantorell_desktop_core::credentials
