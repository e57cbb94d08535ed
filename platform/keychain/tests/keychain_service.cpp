// Runs against a real Secret Service in a private session (see
// scripts/with-secret-service.sh); CTest starts it through that script.

#include "platform/keychain/Keychain.h"
#include "platform/keychain/KeychainSchema.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

GHashTable* attributesFor(const std::string& service, const std::string& account)
{
    return secret_attributes_build(keychainGenericPasswordSchema(), "service", service.c_str(), "account", account.c_str(), nullptr);
}

int countItems(const std::string& service, const std::string& account)
{
    GHashTable* attributes = attributesFor(service, account);
    GError* error = nullptr;
    GList* items = secret_password_searchv_sync(keychainGenericPasswordSchema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    EXPECT_EQ(error, nullptr);
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

// A second item with the same names, made without the replacing store call
// (another program, or an older version of ours, could have left one).
void addDuplicateItem(const std::string& service, const std::string& account, const std::string& password)
{
    GError* error = nullptr;
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_EQ(error, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(
        secretService, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_EQ(error, nullptr);
    ASSERT_NE(collection, nullptr);
    SecretValue* value = secret_value_new(password.c_str(), -1, "text/plain");
    GHashTable* attributes = attributesFor(service, account);
    SecretItem* item = secret_item_create_sync(collection, keychainGenericPasswordSchema(), attributes, service.c_str(), value,
                                               SECRET_ITEM_CREATE_NONE, nullptr, &error);
    EXPECT_EQ(error, nullptr);
    if (item)
        g_object_unref(item);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    g_object_unref(collection);
    g_object_unref(secretService);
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

TEST(KeychainTest, EmptyAccountNameIsAName)
{
    ASSERT_TRUE(keychainSavePassword("Quorvanta: no account", "", "secret"));
    EXPECT_EQ(keychainLoadPassword("Quorvanta: no account", "").value_or(""), "secret");
    EXPECT_FALSE(keychainLoadPassword("Quorvanta: no account", "someone"));
    EXPECT_TRUE(keychainDeletePassword("Quorvanta: no account", ""));
}

} // namespace
} // namespace qv
