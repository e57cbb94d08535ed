/*
 * Makes the folder scan request of a OneDrive account from the account's current token credentials
 * and the app's key and secret, and compiles the shared account template for this service.
 */
#include "cloud/onedrive/CSOneDriveAccount.h"

#include "cloud/onedrive/CSOneDriveAuthRequest.h"
#include "cloud/onedrive/CSOneDriveDeletionRequest.h"
#include "cloud/onedrive/CSOneDrivePreviewRequest.h"
#include "cloud/onedrive/CSOneDriveScanRequest.h"
#include "cloud/onedrive/CSOneDriveSummaryRequest.h"
#include "cloud/requests/CSServiceAccountDefinitions.h"

namespace qv {

// The explicit instantiation generates the template's members here, where the headers of the auth,
// deletion, preview and summary requests are included for it.
template class CSServiceAccount<CSOneDriveService, CSOneDriveAccount>;

std::shared_ptr<CSScanRequestProtocol> CSOneDriveAccount::factoryScanRequest(const QString& parentID, uint64_t parentTag,
                                                                        bool isTopmostDirectory, bool,
                                                                        std::shared_ptr<CSScanBuilderProtocol> builder,
                                                                        dispatch::Queue builderQueue,
                                                                        uint64_t totalBytes)
{
    const auto credentials = accessTokenCredentials();
    // Without token credentials there is nothing to sign the scan with, so the caller gets null
    // and must check for it.
    if (!credentials)
        return nullptr;
    return std::make_shared<CSOneDriveScanRequest>(credentials, appKey(), appSecret(), parentID, parentTag,
                                              isTopmostDirectory, std::move(builder), std::move(builderQueue),
                                              totalBytes);
}

} // namespace qv
