/*
 * Supplies the Dropbox-specific parts of a cloud preview: the raw request that fetches the content
 * and the request that renews the access token. Both are only built here and handed to the caller,
 * which owns them; the client and root identifiers they need are kept from construction.
 */
#include "cloud/dropbox/CSDropboxPreviewRequest.h"

#include "cloud/dropbox/CSDropboxDownloadRequest.h"
#include "cloud/dropbox/DropboxApi.h"
#include "cloud/requests/CSTokenRefreshRule.h"

namespace qv {

CSDropboxPreviewRequest::CSDropboxPreviewRequest(std::shared_ptr<CSCredentials> credentials, QString clientID,
                                                 QString clientSecret, QString rootID, QString itemID,
                                                 bool downloadable, dispatch::Clock& clock)
    : CSPreviewRequest(std::move(credentials), std::move(itemID), downloadable, clock),
      clientID_(std::move(clientID)),
      clientSecret_(std::move(clientSecret)),
      rootID_(std::move(rootID))
{
}

std::unique_ptr<CSPreviewRawRequestProtocol> CSDropboxPreviewRequest::factoryRawRequest(const QString& itemID,
                                                                                      bool downloadable)
{
    (void)downloadable;
    return std::make_unique<CSDropboxDownloadRequest>(itemID, rootID_);
}

std::unique_ptr<OA2AccessTokenRequest> CSDropboxPreviewRequest::factoryTokenRefreshRequest(
    const CSCredentials* credentials)
{
    // Only access-token credentials carry a refresh token, so null or any other kind of
    // credentials yields no refresh request.
    const auto* tokens = dynamic_cast<const CSAccessTokenCredentials*>(credentials);
    if (!tokens)
        return nullptr;
    return CSTokenRefreshRule::makeRefreshRequest(DropboxTokenUrl(), tokens->refreshToken(), clientID_,
                                                  clientSecret_);
}

} // namespace qv
