/*
 * Builds a service's requests from the types S names, and registers Self as the service's account
 * class. The summary, deletion and preview factories follow one pattern: take the account's
 * access-token credentials, return null without them, otherwise pass them on with the key and
 * secret read at that moment. The sign-in request takes no credentials, since obtaining them is
 * its purpose.
 */
#pragma once
// The members of CSServiceAccount, for the one file of each service that
// instantiates them (with the service's request classes complete there).

#include "cloud/accounts/CSRegisteredAccountClasses.h"
#include "cloud/requests/CSServiceAccount.h"

namespace qv {

template <class S, class Self>
void CSServiceAccount<S, Self>::registerAccountClass()
{
    // A name that is already registered keeps its entry, whichever class made it.
    if (CSRegisteredAccountClasses::accountClassForName(classCloudName()))
        return;
    // The registry is given a function, not an account: each call of it makes a new Self, which
    // must therefore be default-constructible.
    CSRegisteredAccountClasses::registerAccountClass(classCloudName(), [] { return std::make_shared<Self>(); });
}

template <class S, class Self>
std::shared_ptr<CSAuthRequestProtocol> CSServiceAccount<S, Self>::factoryAuthRequest()
{
    return std::make_shared<typename S::AuthRequest>();
}

template <class S, class Self>
std::shared_ptr<CSSummaryRequestProtocol> CSServiceAccount<S, Self>::factorySummaryRequest()
{
    const auto credentials = accessTokenCredentials();
    if (!credentials)
        return nullptr;
    return std::make_shared<typename S::SummaryRequest>(credentials, appKey(), appSecret());
}

template <class S, class Self>
std::shared_ptr<CSDeletionRequestProtocol>
CSServiceAccount<S, Self>::factoryDeletionRequest(const std::vector<CSDeletionRequestItem>& items,
                                                  const QString& permissionID)
{
    const auto credentials = accessTokenCredentials();
    if (!credentials)
        return nullptr;
    return std::make_shared<typename S::DeletionRequest>(credentials, appKey(), appSecret(), items, permissionID);
}

template <class S, class Self>
std::shared_ptr<CSPreviewRequestProtocol> CSServiceAccount<S, Self>::factoryPreviewRequest(const QString& itemID,
                                                                                           bool downloadable)
{
    const auto credentials = accessTokenCredentials();
    if (!credentials)
        return nullptr;
    return std::make_shared<typename S::PreviewRequest>(credentials, appKey(), appSecret(), itemID, downloadable);
}

} // namespace qv
