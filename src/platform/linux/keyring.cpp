#include "platform/keyring.h"

#include <algorithm>

#include "base/scope_exit.h"
#include "base/text.h"
#include "platform/linux/libsecret.h"

namespace platform {
namespace {

using Category = KeyringError::Category;

// The Secret Service has no limits of its own. These keep a secret fit for any system's store.
constexpr std::size_t kLongestAccount = 513;
constexpr std::size_t kLongestSecret = 2560;

constexpr const char* kService = "service";
constexpr const char* kAccount = "username";
constexpr SecretSchema kSchema = {
    .name = "org.freedesktop.Secret.Generic",
    .flags = SECRET_SCHEMA_DONT_MATCH_NAME,
    .attributes = {{kService, SECRET_SCHEMA_ATTRIBUTE_STRING},
                   {kAccount, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

template <class... Args>
std::unexpected<KeyringError> failure(Category category, fmt::format_string<Args...> text,
                                      Args&&... args) {
  return std::unexpected(KeyringError(category, fmt::format(text, std::forward<Args>(args)...)));
}

std::unexpected<KeyringError> no_access(std::string_view reason) {
  return failure(Category::NoStorageAccess, "Couldn't access platform secure storage: {}", reason);
}

std::unexpected<KeyringError> stayed_locked() { return no_access("the keyring is locked"); }

std::unexpected<KeyringError> too_long(std::string_view field, std::size_t limit) {
  return failure(Category::TooLong, "Attribute '{}' is longer than platform limit of {} chars",
                 field, limit);
}

std::size_t utf16_size(std::string_view text) {
  const auto characters = base::decode_utf8(text);
  const auto pairs = std::ranges::count_if(characters, [](char32_t c) { return c > 0xFFFF; });
  return (characters.size() + pairs) * sizeof(char16_t);
}

/// One entry of the Secret Service.
class Secret {
 public:
  template <class T>
  using Result = Keyring::Result<T>;

  static Result<Secret> make(const Keyring::Entry& entry) {
    if (entry.account.size() > kLongestAccount) return too_long("user", kLongestAccount);
    if (!base::is_utf8(entry.account) || entry.account.contains('\0')) {
      return failure(Category::Invalid, "Attribute user is invalid: must be text");
    }
    const auto& library = Libsecret::load();
    if (!library) return no_access(library.error().text());
    return Secret(*library, entry);
  }

  Result<void> write(const std::string& text) const {
    if (utf16_size(text) > kLongestSecret) {
      return too_long("password encoded as UTF-16", kLongestSecret);
    }
    const auto label = fmt::format("{}.{}", entry_.account, entry_.service);
    if (!TRY(call(lib_.store, SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str()))) {
      return stayed_locked();
    }
    return {};
  }

  Result<std::string> read() const {
    TRY(find());
    SecretValue* value = TRY(call(lib_.lookup));
    if (value == nullptr) return stayed_locked();
    const base::ScopeExit release([&] { lib_.value_unref(value); });

    gsize size = 0;
    const char* bytes = lib_.value_get(value, &size);
    std::string text(bytes, size);
    if (!base::is_utf8(text)) return failure(Category::BadEncoding, "Data is not UTF-8 encoded");
    return text;
  }

  Result<void> remove() const {
    TRY(find());
    if (!TRY(call(lib_.clear))) return stayed_locked();
    return {};
  }

 private:
  Secret(const Libsecret& library, const Keyring::Entry& entry) : lib_(library), entry_(entry) {}

  /// Calls a function of the library on this entry. They all begin and end with the same arguments.
  template <class Function, class... Args>
  auto call(Function function, Args... args) const
      -> Result<decltype(function(&kSchema, args..., nullptr, nullptr))> {
    GError* error = nullptr;
    const auto value = function(&kSchema, args..., nullptr, &error, kService,
                                entry_.service.c_str(), kAccount, entry_.account.c_str(), nullptr);
    if (error == nullptr) return value;
    const base::ScopeExit release([&] { lib_.error_free(error); });
    if (error->domain != lib_.secret_errors() || error->code == SECRET_ERROR_IS_LOCKED) {
      return no_access(error->message);
    }
    return failure(Category::PlatformFailure, "Platform secure storage failure: {}",
                   error->message);
  }

  /// Succeeds if there is exactly one such secret. Only a search tells a locked one from none.
  Result<void> find() const {
    GList* found = TRY(call(lib_.search, SECRET_SEARCH_ALL));
    const auto count = lib_.list_length(found);
    lib_.list_free_full(found, lib_.object_unref);
    if (count == 0) return failure(Category::NoEntry, "No matching entry found in secure storage");
    if (count > 1) {
      return failure(Category::Ambiguous, "Entry is matched by {} credentials: {}.{}", count,
                     entry_.account, entry_.service);
    }
    return {};
  }

  const Libsecret& lib_;
  const Keyring::Entry& entry_;
};

class SecretServiceKeyring final : public Keyring {
 public:
  Result<void> set(const Entry& entry, const std::string& text) override {
    return TRY(Secret::make(entry)).write(text);
  }
  Result<std::string> get(const Entry& entry) override { return TRY(Secret::make(entry)).read(); }
  Result<void> remove(const Entry& entry) override { return TRY(Secret::make(entry)).remove(); }
};

}  // namespace

Keyring& Keyring::system() {
  static SecretServiceKeyring keyring;
  return keyring;
}

}  // namespace platform
