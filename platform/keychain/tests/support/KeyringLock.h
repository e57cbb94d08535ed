#pragma once
// Locks and unlocks the default collection of the private keyring that
// scripts/with-secret-service.sh starts, for tests of a keyring locked at
// start. Locking needs no prompt. While it is locked, a read asks
// gnome-keyring to unlock it; its prompter cannot open a display in that
// session (the script unsets DISPLAY), so the prompt ends dismissed, as when a
// user dismisses it. Unlocking goes through gnome-keyring's own interface with
// the keyring's password, which asks no one.

#define SECRET_API_SUBJECT_TO_CHANGE

// GLib's headers name a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

namespace qv::test {

// The password the script gives the keyring it makes.
inline constexpr const char* kTestKeyringPassword = "qv-test-keyring";

inline gchar* defaultCollectionPath(SecretService* secrets)
{
    GError* error = nullptr;
    gchar* path = secret_service_read_alias_dbus_path_sync(secrets, "default", nullptr, &error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error)
        g_error_free(error);
    return path;
}

inline bool lockDefaultCollection()
{
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!secrets)
        return false;
    gchar* collection = defaultCollectionPath(secrets);
    const gchar* paths[] = {collection, nullptr};
    gchar** locked = nullptr;
    const gint count = collection ? secret_service_lock_dbus_paths_sync(secrets, paths, nullptr, &locked, &error) : 0;
    if (error)
        g_error_free(error);
    g_strfreev(locked);
    g_free(collection);
    g_object_unref(secrets);
    return count == 1;
}

inline bool unlockDefaultCollection()
{
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!secrets)
        return false;
    gchar* collection = defaultCollectionPath(secrets);
    SecretValue* password = secret_value_new(kTestKeyringPassword, -1, "text/plain");
    GVariant* secret = secret_service_encode_dbus_secret(secrets, password);
    GVariant* reply = nullptr;
    if (collection && secret)
        reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(G_DBUS_PROXY(secrets)),
                                            g_dbus_proxy_get_name(G_DBUS_PROXY(secrets)),
                                            g_dbus_proxy_get_object_path(G_DBUS_PROXY(secrets)),
                                            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                            "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection, secret),
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    else if (secret)
        g_variant_unref(g_variant_ref_sink(secret));
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error)
        g_error_free(error);
    if (reply)
        g_variant_unref(reply);
    secret_value_unref(password);
    g_free(collection);
    g_object_unref(secrets);
    return reply != nullptr;
}

} // namespace qv::test
