// The object-path search below, which tells a locked item from a missing one.
#define SECRET_API_SUBJECT_TO_CHANGE

#include "platform/keychain/Keychain.h"

#include "platform/core/LocalizedText.h"
#include "platform/keychain/KeychainSchema.h"

namespace qv {

const SecretSchema* keychainGenericPasswordSchema()
{
    static const SecretSchema schema = {
        "org.quorvanta.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

namespace {

// Deleting is a loop that ends when no item matches; a service that keeps
// reporting deletions is stopped after this many rounds.
constexpr int kMaxDeleteRounds = 64;

std::string withDetail(const char* key, const std::string& detail)
{
    std::string text = localizedString("KeychainHelpers", key);
    if (!detail.empty())
        text += " " + detail;
    return text;
}

void setError(RequestError* error, int64_t code, std::string message)
{
    if (error)
        *error = RequestError{kKeychainErrorDomain, code, std::move(message)};
}

// Takes the GError: our codes by where the failure came from.
void setErrorFromGError(RequestError* error, GError* gerror)
{
    const std::string detail = gerror && gerror->message ? gerror->message : "";
    if (gerror && gerror->domain == SECRET_ERROR)
        setError(error, kKeychainServiceFailed, withDetail("KeychainHelpers_ServiceFailed", detail));
    else
        setError(error, kKeychainServiceUnavailable, withDetail("KeychainHelpers_ServiceUnavailable", detail));
    if (gerror)
        g_error_free(gerror);
}

// libsecret's lookup answers a locked item whose unlock prompt was dismissed
// as it answers a missing one: no password and no error. A search that unlocks
// nothing and also lists locked items tells them apart. Object paths only:
// item objects would keep allocations of their own until the process ends.
// Sets the error and answers true when a matching item is there but locked;
// a search that fails counts as "cannot tell", which is not "not found".
bool matchingItemIsLocked(const std::string& service, const std::string& account, RequestError* error)
{
    GError* gerror = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &gerror);
    if (!secrets) {
        setErrorFromGError(error, gerror);
        return true;
    }
    GHashTable* attributes = secret_attributes_build(keychainGenericPasswordSchema(), "service", service.c_str(),
                                                     "account", account.c_str(), nullptr);
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    secret_service_search_for_dbus_paths_sync(secrets, keychainGenericPasswordSchema(), attributes, nullptr,
                                              &unlocked, &locked, &gerror);
    const bool anyLocked = locked && locked[0];
    g_strfreev(unlocked);
    g_strfreev(locked);
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
    if (gerror) {
        setErrorFromGError(error, gerror);
        return true;
    }
    if (anyLocked)
        setError(error, kKeychainItemLocked, localizedString("KeychainHelpers", "KeychainHelpers_ItemLocked"));
    return anyLocked;
}

} // namespace

std::optional<std::string> keychainLoadPassword(const std::string& service, const std::string& account,
                                                RequestError* error)
{
    GError* gerror = nullptr;
    gchar* password = secret_password_lookup_sync(keychainGenericPasswordSchema(), nullptr, &gerror, "service",
                                                  service.c_str(), "account", account.c_str(), nullptr);
    if (gerror) {
        setErrorFromGError(error, gerror);
        return std::nullopt;
    }
    if (!password) {
        if (matchingItemIsLocked(service, account, error))
            return std::nullopt;
        setError(error, kKeychainItemNotFound, localizedString("KeychainHelpers", "KeychainHelpers_ItemNotFound"));
        return std::nullopt;
    }
    std::string result(password);
    secret_password_free(password);
    return result;
}

bool keychainSavePassword(const std::string& service, const std::string& account, const std::string& password,
                          RequestError* error)
{
    // The service replaces the secret of an item whose attributes match, so
    // one call both adds and updates.
    GError* gerror = nullptr;
    const gboolean stored =
        secret_password_store_sync(keychainGenericPasswordSchema(), SECRET_COLLECTION_DEFAULT, service.c_str(),
                                   password.c_str(), nullptr, &gerror, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
    if (gerror || !stored) {
        setErrorFromGError(error, gerror);
        return false;
    }
    return true;
}

bool keychainDeletePassword(const std::string& service, const std::string& account, RequestError* error)
{
    for (int round = 0; round < kMaxDeleteRounds; ++round) {
        GError* gerror = nullptr;
        const gboolean removed = secret_password_clear_sync(keychainGenericPasswordSchema(), nullptr, &gerror, "service",
                                                            service.c_str(), "account", account.c_str(), nullptr);
        if (gerror) {
            setErrorFromGError(error, gerror);
            return false;
        }
        if (!removed)
            return true;
    }
    setError(error, kKeychainDeleteDidNotEnd, localizedString("KeychainHelpers", "KeychainHelpers_DeleteDidNotEnd"));
    return false;
}

} // namespace qv
