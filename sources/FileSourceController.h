#pragma once
// The source controller of a file source (a volume or a folder): it makes
// the file scan and deletion requests with the source's disk properties.
// The volume and folder controllers add the row's data, error controller and
// menus.

#include <functional>

#include "sources/SourceController.h"

namespace qv {

class FileSource;

class FileSourceController : public SourceController {
public:
    using SourceController::SourceController;

    FileSource* fileSource() const;

    // Branches of a scan and of a deletion, by what the disk allows.
    static constexpr uint64_t kParallelScanTaskCount = 48;
    static constexpr uint64_t kParallelDeletionTaskCount = 8;
    static constexpr uint64_t kSerialTaskCount = 4;

    std::shared_ptr<ScanRequestProtocol> factoryScanRequest(const std::string& inputTopmostPath, bool isTopmostDirectory,
                                                            std::vector<Ref<Item>> inputDirectories, bool isAdmin,
                                                            bool adminQuick, bool enforceRestricted,
                                                            bool useAbsoluteProgress) override;
    std::shared_ptr<DeletionRequestProtocol> factoryDeletionRequest(
        std::vector<Ref<Item>> inputItems, const std::shared_ptr<FileCountRequest>& countRequest) override;
    // The space summary read at the end of a scan or deletion (on its driver
    // thread); empty for folders.
    virtual std::function<std::shared_ptr<const VolumeSpaceSummary>()> factorySummaryRequest() { return {}; }
};

} // namespace qv
