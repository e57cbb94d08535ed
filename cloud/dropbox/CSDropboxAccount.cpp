/*
 * Makes the objects that act on a Dropbox account: the credentials read back from the keychain,
 * the sign-in, and the summary, scan, deletion and preview requests. The last four follow one
 * path: the stored credentials are narrowed to access-token credentials, null is returned if that
 * fails, and otherwise the tokens, the app key and secret and the account's clock go into a new
 * request. The sign-in needs no credentials, since it is what produces them. No request is started
 * here; that is left to the caller.
 */
#include "cloud/dropbox/CSDropboxAccount.h"

#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/dropbox/CSDropboxAuthRequest.h"
#include "cloud/dropbox/CSDropboxDeletionRequest.h"
#include "cloud/dropbox/CSDropboxPreviewRequest.h"
#include "cloud/dropbox/CSDropboxScanRequest.h"
#include "cloud/dropbox/CSDropboxSummaryRequest.h"
#include "cloud/settings/CloudServiceSettings.h"

namespace qv {

void CSDropboxAccount::registerAccountClass()
{
    // The lookup makes a repeated call do nothing. The registered function builds a new account
    // each time it is called, so accounts share no state through the registry.
    if (!CSRegisteredAccountClasses::accountClassForName(classCloudName()))
        CSRegisteredAccountClasses::registerAccountClass(classCloudName(),
                                                         [] { return std::make_shared<CSDropboxAccount>(); });
}

// Read from the settings on each call and not cached here, so a changed registration reaches the
// next request that is made. The same holds for the secret.
QString CSDropboxAccount::appKey()
{
    return CloudServiceSettings::clientID(CloudService::Dropbox);
}

QString CSDropboxAccount::appSecret()
{
    return CloudServiceSettings::clientSecret(CloudService::Dropbox);
}

// A sign-in refuses to start while this name is empty.
QString CSDropboxAccount::appName()
{
    return CSAccount::applicationName();
}

std::shared_ptr<CSCredentials> CSDropboxAccount::factoryCredentialsFromKeychainPassword(const QString& password) const
{
    return CSAccessTokenCredentials::factoryFromKeychainPassword(password);
}

QString CSDropboxAccount::factoryKeychainItemName() const
{
    return standardKeychainItemName();
}

std::shared_ptr<CSAuthRequestProtocol> CSDropboxAccount::factoryAuthRequest()
{
    return std::make_shared<CSDropboxAuthRequest>();
}

std::shared_ptr<CSAccessTokenCredentials> CSDropboxAccount::accessTokenCredentials() const
{
    // The cast gives null both when there are no credentials and when they are of another kind, so
    // callers need one check only. The result shares ownership with the account's own pointer.
    return std::dynamic_pointer_cast<CSAccessTokenCredentials>(credentials());
}

std::shared_ptr<CSSummaryRequestProtocol> CSDropboxAccount::factorySummaryRequest()
{
    auto tokens = accessTokenCredentials();
    if (!tokens)
        return nullptr;
    return std::make_shared<CSDropboxSummaryRequest>(std::move(tokens), appKey(), appSecret(), *clock_);
}

std::shared_ptr<CSScanRequestProtocol> CSDropboxAccount::factoryScanRequest(
    const QString& parentID, uint64_t parentTag, bool isTopmostDirectory, bool insideTrash,
    std::shared_ptr<CSScanBuilderProtocol> builder, dispatch::Queue builderQueue, uint64_t totalBytes)
{
    (void)parentTag;
    (void)isTopmostDirectory;
    (void)insideTrash;
    auto tokens = accessTokenCredentials();
    if (!tokens)
        return nullptr;
    return std::make_shared<CSDropboxScanRequest>(std::move(tokens), appKey(), appSecret(), rootID(), parentID,
                                                  std::move(builder), std::move(builderQueue), totalBytes, *clock_);
}

std::shared_ptr<CSDeletionRequestProtocol>
CSDropboxAccount::factoryDeletionRequest(const std::vector<CSDeletionRequestItem>& items, const QString& permissionID)
{
    (void)permissionID;
    auto tokens = accessTokenCredentials();
    if (!tokens)
        return nullptr;
    // The items are passed in the caller's order, because the request reports its results as
    // indexes into this list.
    return std::make_shared<CSDropboxDeletionRequest>(std::move(tokens), appKey(), appSecret(), rootID(), items,
                                                      *clock_);
}

std::shared_ptr<CSPreviewRequestProtocol> CSDropboxAccount::factoryPreviewRequest(const QString& itemID,
                                                                                 bool downloadable)
{
    auto tokens = accessTokenCredentials();
    if (!tokens)
        return nullptr;
    return std::make_shared<CSDropboxPreviewRequest>(std::move(tokens), appKey(), appSecret(), rootID(), itemID,
                                                     downloadable, *clock_);
}

} // namespace qv
