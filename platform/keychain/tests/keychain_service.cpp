// Runs against a real Secret Service in a private session (see
// scripts/with-secret-service.sh); CTest starts it through that script.

// The object-path calls that inspect the keyring below.
#define SECRET_API_SUBJECT_TO_CHANGE

#include "platform/keychain/Keychain.h"
#include "platform/keychain/KeychainSchema.h"
#include "platform/keychain/tests/support/KeyringLock.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// The keyring is inspected by object paths only: the item objects libsecret
// would make keep allocations of its own until the process ends.
GHashTable* attributesFor(const std::string& service, const std::string& account)
{
    return secret_attributes_build(keychainGenericPasswordSchema(), "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
}

SecretService* secretService()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    EXPECT_EQ(error, nullptr);
    return service;
}

int countItems(const std::string& service, const std::string& account)
{
    GHashTable* attributes = attributesFor(service, account);
    SecretService* secrets = secretService();
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    GError* error = nullptr;
    secret_service_search_for_dbus_paths_sync(secrets, keychainGenericPasswordSchema(), attributes, nullptr,
                                              &unlocked, &locked, &error);
    EXPECT_EQ(error, nullptr);
    const int count = int((unlocked ? g_strv_length(unlocked) : 0) + (locked ? g_strv_length(locked) : 0));
    g_strfreev(unlocked);
    g_strfreev(locked);
    g_object_unref(secrets);
    g_hash_table_unref(attributes);
    return count;
}

// A second item with the same names, made without the replacing store call
// (another program, or an older version of ours, could have left one).
void addDuplicateItem(const std::string& service, const std::string& account, const std::string& password)
{
    SecretService* secrets = secretService();
    GError* error = nullptr;
    gchar* collection = secret_service_read_alias_dbus_path_sync(secrets, "default", nullptr, &error);
    ASSERT_EQ(error, nullptr);
    ASSERT_NE(collection, nullptr);

    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&builder, "{ss}", "xdg:schema", keychainGenericPasswordSchema()->name);
    g_variant_builder_add(&builder, "{ss}", "service", service.c_str());
    g_variant_builder_add(&builder, "{ss}", "account", account.c_str());
    GHashTable* properties = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, (GDestroyNotify)g_variant_unref);
    g_hash_table_insert(properties, (gpointer) "org.freedesktop.Secret.Item.Label",
                        g_variant_ref_sink(g_variant_new_string(service.c_str())));
    g_hash_table_insert(properties, (gpointer) "org.freedesktop.Secret.Item.Attributes",
                        g_variant_ref_sink(g_variant_builder_end(&builder)));
    SecretValue* value = secret_value_new(password.c_str(), -1, "text/plain");
    gchar* path = secret_service_create_item_dbus_path_sync(secrets, collection, properties, value,
                                                            SECRET_ITEM_CREATE_NONE, nullptr, &error);
    EXPECT_EQ(error, nullptr);
    EXPECT_NE(path, nullptr);
    g_free(path);
    secret_value_unref(value);
    g_hash_table_unref(properties);
    g_free(collection);
    g_object_unref(secrets);
}

TEST(KeychainTest, SavesLoadsUpdatesInPlaceAndDeletes)
{
    const std::string service = "Quorvanta: Test - Ada (42)";
    RequestError error;
    ASSERT_TRUE(keychainSavePassword(service, "42", "accessToken=a%2Bb", &error)) << error.message;
    EXPECT_EQ(keychainLoadPassword(service, "42").value_or(""), "accessToken=a%2Bb");

    ASSERT_TRUE(keychainSavePassword(service, "42", "accessToken=second", &error)) << error.message;
    EXPECT_EQ(keychainLoadPassword(service, "42").value_or(""), "accessToken=second");
    EXPECT_EQ(countItems(service, "42"), 1);

    // The same service name under another user is another item.
    ASSERT_TRUE(keychainSavePassword(service, "43", "other", &error));
    EXPECT_EQ(keychainLoadPassword(service, "42").value_or(""), "accessToken=second");

    ASSERT_TRUE(keychainDeletePassword(service, "42", &error)) << error.message;
    EXPECT_EQ(countItems(service, "42"), 0);
    EXPECT_EQ(keychainLoadPassword(service, "43").value_or(""), "other");
    EXPECT_TRUE(keychainDeletePassword(service, "43"));
}

TEST(KeychainTest, MissingItemIsNotFound)
{
    RequestError error;
    EXPECT_FALSE(keychainLoadPassword("Quorvanta: nothing here", "7", &error));
    EXPECT_EQ(error.domain, "KeychainHelpersErrorDomain");
    EXPECT_EQ(error.code, -25300);
    // Deleting what is not there succeeds: nothing is left.
    EXPECT_TRUE(keychainDeletePassword("Quorvanta: nothing here", "7", &error));
}

TEST(KeychainTest, DeleteRemovesEveryMatchingItem)
{
    const std::string service = "Quorvanta: duplicated";
    ASSERT_TRUE(keychainSavePassword(service, "u", "one"));
    addDuplicateItem(service, "u", "two");
    addDuplicateItem(service, "u", "three");
    ASSERT_EQ(countItems(service, "u"), 3);

    RequestError error;
    EXPECT_TRUE(keychainDeletePassword(service, "u", &error)) << error.message;
    EXPECT_EQ(countItems(service, "u"), 0);
}

// A collection locked at start whose unlock prompt is dismissed: the item is
// there, only unreadable, and must never be taken for a missing one (the
// account would drop its name and delete the item at the next save).
TEST(KeychainTest, LockedItemIsToldApartFromAMissingOne)
{
    const std::string service = "Quorvanta: locked";
    ASSERT_TRUE(keychainSavePassword(service, "9", "accessToken=kept"));
    ASSERT_TRUE(test::lockDefaultCollection());

    RequestError error;
    EXPECT_FALSE(keychainLoadPassword(service, "9", &error));
    EXPECT_EQ(error.domain, "KeychainHelpersErrorDomain");
    EXPECT_EQ(error.code, kKeychainItemLocked) << error.message;
    EXPECT_FALSE(keychainLoadPassword("Quorvanta: never stored", "9", &error));
    EXPECT_EQ(error.code, kKeychainItemNotFound) << error.message;

    ASSERT_TRUE(test::unlockDefaultCollection());
    EXPECT_EQ(keychainLoadPassword(service, "9", &error).value_or(""), "accessToken=kept") << error.message;
    EXPECT_TRUE(keychainDeletePassword(service, "9"));
}

TEST(KeychainTest, EmptyAccountNameIsAName)
{
    ASSERT_TRUE(keychainSavePassword("Quorvanta: no account", "", "secret"));
    EXPECT_EQ(keychainLoadPassword("Quorvanta: no account", "").value_or(""), "secret");
    EXPECT_FALSE(keychainLoadPassword("Quorvanta: no account", "someone"));
    EXPECT_TRUE(keychainDeletePassword("Quorvanta: no account", ""));
}

} // namespace
} // namespace qv
