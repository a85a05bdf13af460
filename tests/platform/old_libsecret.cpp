// A libsecret from before the binary lookup: every function that the keyring calls but that one.
// Only the names count; nothing calls them.

extern "C" {
void secret_password_store_sync() {}
void secret_password_search_sync() {}
void secret_password_clear_sync() {}
void secret_value_get() {}
void secret_value_unref() {}
void secret_error_get_quark() {}
void g_error_free() {}
void g_list_length() {}
void g_list_free_full() {}
void g_object_unref() {}
}
