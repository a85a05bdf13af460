#pragma once

#include <dlfcn.h>
#include <libsecret/secret.h>

#include "base/result.h"

namespace platform {

/// What we call of libsecret and GLib. They are loaded on first use and not linked, because they
/// would add milliseconds to the start of every command, and few commands need a key.
struct Libsecret {
  static const base::Result<Libsecret>& load() {
    static const auto loaded = open("libsecret-1.so.0");
    return loaded;
  }

  /// Fails unless `file` has every function below. A version that lacks one would crash at its
  /// first call.
  static base::Result<Libsecret> open(const char* file) {
    void* library = ::dlopen(file, RTLD_LAZY);
    if (library == nullptr) {
      return base::io_error(base::IoError::Kind::NotFound, "{}", ::dlerror());
    }
    Libsecret functions{library};
    if (functions.missing == nullptr) return functions;
    ::dlclose(library);
    return base::io_error(base::IoError::Kind::NotFound, "{} has no {}", file, functions.missing);
  }

  void* library;
  /// The first function that the library lacks.
  const char* missing = nullptr;

  template <class Function>
  Function find(const char* symbol) {
    void* found = ::dlsym(library, symbol);
    if (found == nullptr && missing == nullptr) missing = symbol;
    return reinterpret_cast<Function>(found);
  }

// NOLINTBEGIN(bugprone-macro-parentheses): `name` is a name being declared.
#define FUNCTION(name, symbol) decltype(&(symbol)) name = find<decltype(&(symbol))>(#symbol)
  FUNCTION(store, secret_password_store_sync);
  FUNCTION(search, secret_password_search_sync);
  FUNCTION(lookup, secret_password_lookup_binary_sync);
  FUNCTION(clear, secret_password_clear_sync);
  FUNCTION(value_get, secret_value_get);
  FUNCTION(value_unref, secret_value_unref);
  FUNCTION(secret_errors, secret_error_get_quark);
  FUNCTION(error_free, g_error_free);
  FUNCTION(list_length, g_list_length);
  FUNCTION(list_free_full, g_list_free_full);
  FUNCTION(object_unref, g_object_unref);
#undef FUNCTION
  // NOLINTEND(bugprone-macro-parentheses)
};

}  // namespace platform
