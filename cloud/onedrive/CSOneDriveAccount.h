#pragma once
// A OneDrive account: CSServiceAccount over CSOneDriveService; it makes the scan itself.

#include "cloud/onedrive/CSOneDriveService.h"
#include "cloud/requests/CSServiceAccount.h"

namespace qv {

class CSOneDriveAccount final : public CSServiceAccount<CSOneDriveService, CSOneDriveAccount> {
public:
    // The inside-trash flag means nothing here: the service lists no trash.
    std::shared_ptr<CSScanRequestProtocol> factoryScanRequest(const QString& parentID, uint64_t parentTag,
                                                              bool isTopmostDirectory, bool insideTrash,
                                                              std::shared_ptr<CSScanBuilderProtocol> builder,
                                                              dispatch::Queue builderQueue,
                                                              uint64_t totalBytes) override;
};

} // namespace qv
