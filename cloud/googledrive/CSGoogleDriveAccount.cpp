/*
 * Connects Google Drive to the general account layer: it registers the account class under its
 * cloud name and creates the requests for signing in, summary, scan, preview and deletion. Apart
 * from sign-in, the request factories follow one path: they get the account's token credentials,
 * give null when there are none, and otherwise pass them on with the client ID, the client secret
 * and the account's clock. The requests are returned unstarted, so the caller sets the delegate
 * and starts them.
 */
#include "cloud/googledrive/CSGoogleDriveAccount.h"

#include "cloud/accounts/CSCredentials.h"
#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/googledrive/CSGoogleDriveAuthRequest.h"
#include "cloud/googledrive/CSGoogleDriveDeletionRequest.h"
#include "cloud/googledrive/CSGoogleDrivePreviewRequest.h"
#include "cloud/googledrive/CSGoogleDriveScanRequest.h"
#include "cloud/googledrive/CSGoogleDriveSummaryRequest.h"
#include "cloud/googledrive/CSGoogleDriveService.h"

namespace qv {

void CSGoogleDriveAccount::registerAccountClass()
{
    // Makes repeated calls harmless: a name that already has a class keeps it.
    if (CSRegisteredAccountClasses::accountClassForName(classCloudName()))
        return;
    // The registry gets a function, not an account, and each call of it makes a new, separate
    // account object.
    CSRegisteredAccountClasses::registerAccountClass(classCloudName(),
                                                     [] { return std::make_shared<CSGoogleDriveAccount>(); });
}

QString CSGoogleDriveAccount::classCloudName()
{
    return QString::fromLatin1(kGoogleDriveCloudName);
}

QString CSGoogleDriveAccount::appKey()
{
    return CSGoogleDriveClientID();
}

QString CSGoogleDriveAccount::appSecret()
{
    return CSGoogleDriveClientSecret();
}

QString CSGoogleDriveAccount::appName()
{
    return CSAccount::applicationName();
}

// Goes through the token credentials class because the request factories below accept only that
// type.
std::shared_ptr<CSCredentials> CSGoogleDriveAccount::factoryCredentialsFromKeychainPassword(
    const QString& password) const
{
    return CSAccessTokenCredentials::factoryFromKeychainPassword(password);
}

QString CSGoogleDriveAccount::factoryKeychainItemName() const
{
    return standardKeychainItemName();
}

std::shared_ptr<CSAuthRequestProtocol> CSGoogleDriveAccount::factoryAuthRequest()
{
    // The one request made without credentials, since signing in is how an account gets them.
    return std::make_shared<CSGoogleDriveAuthRequest>();
}

std::shared_ptr<CSSummaryRequestProtocol> CSGoogleDriveAccount::factorySummaryRequest()
{
    std::shared_ptr<CSAccessTokenCredentials> tokens = accessTokenCredentials();
    // Null means the account holds no token credentials, for instance before sign-in, so callers
    // must check the result before starting it.
    if (!tokens)
        return nullptr;
    // The request shares ownership of the credentials object, which therefore lives as long as
    // either side needs it.
    return std::make_shared<CSGoogleDriveSummaryRequest>(std::move(tokens), appKey(), appSecret(), clock());
}

std::shared_ptr<CSDeletionRequestProtocol> CSGoogleDriveAccount::factoryDeletionRequest(
    const std::vector<CSDeletionRequestItem>& items, const QString& permissionID)
{
    std::shared_ptr<CSAccessTokenCredentials> tokens = accessTokenCredentials();
    if (!tokens)
        return nullptr;
    // The items and the permission ID are handed over unchecked; an empty list still yields a
    // request.
    return std::make_shared<CSGoogleDriveDeletionRequest>(std::move(tokens), appKey(), appSecret(), items,
                                                          permissionID, clock());
}

std::shared_ptr<CSPreviewRequestProtocol> CSGoogleDriveAccount::factoryPreviewRequest(const QString& itemID,
                                                                                      bool downloadable)
{
    std::shared_ptr<CSAccessTokenCredentials> tokens = accessTokenCredentials();
    if (!tokens)
        return nullptr;
    return std::make_shared<CSGoogleDrivePreviewRequest>(std::move(tokens), appKey(), appSecret(), itemID,
                                                         downloadable, clock());
}

std::shared_ptr<CSScanRequestProtocol> CSGoogleDriveAccount::factoryScanRequest(
    const QString& parentID, uint64_t parentTag, bool isTopmostDirectory, bool insideTrash,
    std::shared_ptr<CSScanBuilderProtocol> builder, dispatch::Queue builderQueue, uint64_t totalBytes)
{
    std::shared_ptr<CSAccessTokenCredentials> tokens = accessTokenCredentials();
    if (!tokens)
        return nullptr;
    // The builder and its queue are moved into the request, while the parent ID, the flags and the
    // byte total pass through unchanged. Missing credentials return above, before anything is
    // moved.
    return std::make_shared<CSGoogleDriveScanRequest>(std::move(tokens), appKey(), appSecret(), parentID, parentTag,
                                                      isTopmostDirectory, insideTrash, std::move(builder),
                                                      std::move(builderQueue), totalBytes, clock());
}

// Gives null both when the account has no credentials and when they are of another type, so the
// factories need only one check. The result points to the same object as credentials() returned,
// not to a copy.
std::shared_ptr<CSAccessTokenCredentials> CSGoogleDriveAccount::accessTokenCredentials() const
{
    return std::dynamic_pointer_cast<CSAccessTokenCredentials>(credentials());
}

} // namespace qv
