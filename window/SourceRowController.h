#pragma once
// The source controller of a volume or folder row of the source page: it
// hands the row its description, gauge and scanned size.

#include <functional>
#include <memory>

#include "sources/FileSourceController.h"
#include "sources/QVSTItemView.h"
#include "sources/SourceErrorController.h"

namespace qv {

// The controller of a volume or folder row.
class SourceRowController final : public FileSourceController, public SourceErrorController {
public:
    using FileSourceController::FileSourceController;

    SourceErrorController* errorController() override { return this; }
    void updateData() override;
    void refreshSourceAsync() override;
    std::function<std::shared_ptr<const VolumeSpaceSummary>()> factorySummaryRequest() override;

    // SourceErrorController
    void scanningDidStart() override;
    void scanningDidCancel() override {}
    void scanningDidCompleteWillView(bool) override {}
    std::string scanningDidFailWithResult(uint64_t result, const std::shared_ptr<const RequestError>& error) override;
    void viewingDidStart() override {}
    void deletionDidStart() override {}
    void deletionDidFinishWithResult(uint64_t, bool) override {}
};

} // namespace qv
