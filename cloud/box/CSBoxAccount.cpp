/*
 * Puts the Box version of the shared account template into the program and builds scan requests. A
 * scan request carries the account's credentials, user identifier and client registration
 * together, so it needs nothing more from the account once made.
 */
#include "cloud/box/CSBoxAccount.h"

#include "cloud/box/CSBoxAuthRequest.h"
#include "cloud/box/CSBoxDeletionRequest.h"
#include "cloud/box/CSBoxPreviewRequest.h"
#include "cloud/box/CSBoxScanRequest.h"
#include "cloud/box/CSBoxSummaryRequest.h"
#include "cloud/requests/CSServiceAccountDefinitions.h"

namespace qv {

// Explicit instantiation emits the template's code for this service here, where the Box request
// headers are included.
template class CSServiceAccount<CSBoxService, CSBoxAccount>;

std::shared_ptr<CSScanRequestProtocol> CSBoxAccount::factoryScanRequest(const QString& parentID, uint64_t parentTag,
                                                                        bool isTopmostDirectory, bool,
                                                                        std::shared_ptr<CSScanBuilderProtocol> builder,
                                                                        dispatch::Queue builderQueue,
                                                                        uint64_t totalBytes)
{
    // No access-token credentials means no scan: the caller gets null and has to check for it.
    const auto credentials = accessTokenCredentials();
    if (!credentials)
        return nullptr;
    return std::make_shared<CSBoxScanRequest>(credentials, userID(), appKey(), appSecret(), parentID, parentTag,
                                              isTopmostDirectory, std::move(builder), std::move(builderQueue),
                                              totalBytes);
}

} // namespace qv
