/*
 * Looks up one internet password in the Secret Service through blocking libsecret calls.
 * findInternetPassword connects to the service, searches by the server attribute and copies the
 * account and secret of the first item into the answer. The answer starts out as a failure, which
 * is what an early return after a failed connection or search hands back. The deleters release the
 * library's objects on every return path, and system() shares one instance across the process.
 */
#include "Platform/system/SecretServiceKeychain.h"

#include <memory>

#include <libsecret/secret.h>

namespace platform {
namespace {

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Drops the reference held on each item as well as the list's nodes, so an item taken from the
// list is usable only while the list lives.
struct ItemListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

} // namespace

KeychainAnswer SecretServiceKeychain::findInternetPassword(const std::string& server) {
    KeychainAnswer answer;
    GError* rawError = nullptr;
    std::unique_ptr<SecretService, ObjectDeleter> service(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &rawError));
    std::unique_ptr<GError, ErrorDeleter> error(rawError);
    if (!service) {
        return answer;
    }

    std::unique_ptr<GHashTable, HashTableDeleter> attributes(
        g_hash_table_new(g_str_hash, g_str_equal));
    // The table has no free functions and keeps the bare pointers, so `server` must outlive the
    // search.
    g_hash_table_insert(attributes.get(), const_cast<char*>("server"), const_cast<char*>(server.c_str()));

    // Unlocking may make the service ask the user, as the keychain does for a locked keychain.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK);
    // GLib wants the error pointer null on entry.
    rawError = nullptr;
    std::unique_ptr<GList, ItemListDeleter> items(secret_service_search_sync(
        service.get(), SECRET_SCHEMA_COMPAT_NETWORK, attributes.get(), flags, nullptr, &rawError));
    error.reset(rawError);
    if (error) {
        return answer;
    }
    // A null list is GLib's empty list, so without an error it means no match.
    if (!items) {
        answer.status = KeychainStatus::itemNotFound;
        return answer;
    }

    auto* item = static_cast<SecretItem*>(items->data);
    KeychainItem found;
    std::unique_ptr<GHashTable, HashTableDeleter> itemAttributes(secret_item_get_attributes(item));
    if (itemAttributes) {
        const auto* user = static_cast<const char*>(g_hash_table_lookup(itemAttributes.get(), "user"));
        if (user != nullptr) {
            found.account = std::string(user);
        }
    }
    std::unique_ptr<SecretValue, SecretValueDeleter> value(secret_item_get_secret(item));
    if (value) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // The explicit length keeps zero bytes inside the secret.
        found.secret = std::string(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    }
    answer.status = KeychainStatus::success;
    answer.item = std::move(found);
    return answer;
}

Keychain& Keychain::system() {
    // Never destroyed: a mount job may still ask it while the process exits.
    static auto* const keychain = new SecretServiceKeychain();
    return *keychain;
}

} // namespace platform
