/*
 * Supplies the cloud deletion base with its Dropbox parts: a raw request for each item and a
 * request for a new access token. Credentials and items are handed on to the base, while the root
 * identifier and the client's id and secret stay here, where the two factory methods read them.
 */
#include "cloud/dropbox/CSDropboxDeletionRequest.h"

#include "cloud/dropbox/CSDropboxDeleteV2Request.h"
#include "cloud/dropbox/DropboxApi.h"
#include "cloud/requests/CSTokenRefreshRule.h"

namespace qv {

CSDropboxDeletionRequest::CSDropboxDeletionRequest(std::shared_ptr<CSCredentials> credentials, QString clientID,
                                                   QString clientSecret, QString rootID,
                                                   std::vector<CSDeletionRequestItem> items, dispatch::Clock& clock)
    : CSDeletionRequest(std::move(credentials), std::move(items), kBunchTimeInterval, kBunchSize, kRetryTimeout,
                        kRetryCount, clock),
      clientID_(std::move(clientID)),
      clientSecret_(std::move(clientSecret)),
      rootID_(std::move(rootID))
{
}

std::unique_ptr<CSDeletionRawRequestProtocol> CSDropboxDeletionRequest::factoryRawRequest(
    uint64_t requestTag, const CSDeletionRequestItem& item)
{
    return std::make_unique<CSDropboxDeleteV2Request>(requestTag, rootID_, item.itemID());
}

std::unique_ptr<OA2AccessTokenRequest> CSDropboxDeletionRequest::factoryTokenRefreshRequest()
{
    // The base hands out credentials of the general type, so the cast is checked; another kind of
    // credentials gives null and no refresh request is built.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials().get());
    if (!tokens)
        return nullptr;
    return CSTokenRefreshRule::makeRefreshRequest(DropboxTokenUrl(), tokens->refreshToken(), clientID_,
                                                  clientSecret_);
}

} // namespace qv
