#pragma once
// Stand-ins for the collector's tests: a folder source whose read-only and
// volume answers the test picks, a source controller with fake deletions and
// a folder's real error controller, a recording
// collector delegate, and the drop area and drawer under one page widget.

#include "chart/tests/support/IgnoringReportViewEvents.h"
#include "collector/CollectorViewController.h"
#include "sources/FileSource.h"
#include "sources/FileSourceController.h"
#include "sources/PageServices.h"
#include "sources/SourceErrorController.h"
#include "sources/SourceErrorStates.h"
#include "sources/tests/support/ControllerFixtures.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace qv::test {

class CollectorTestSource final : public FileSource {
public:
    static std::shared_ptr<CollectorTestSource> create(const std::string& path);
    VolumeSource* parentVolumeSource() const override { return nullptr; }
    bool isVolume() const override { return volume; }
    std::string volumePath() const override { return path(); }
    bool isReadOnly() const override { return readOnly; }
    bool isReadOnlyPhysically() const override { return readOnly; }
    bool supportsParallelScan() const override { return false; }
    bool supportsOnlySerialScan() const override { return true; }

    bool readOnly = false;
    bool volume = false;

private:
    CollectorTestSource() = default;
};

// Deletions are fakes unless the test asks for the real one.
class CollectorTestController final : public FileSourceController {
public:
    using FileSourceController::FileSourceController;
    SourceErrorController* errorController() override { return &errors; }
    void updateData() override {}
    void refreshSourceAsync() override {}
    // Real scans: they only read.
    std::shared_ptr<ScanRequestProtocol> factoryScanRequest(const std::string& path, bool isTopmost,
                                                            std::vector<Ref<Item>> inputs, bool isAdmin,
                                                            bool adminQuick, bool enforceRestricted,
                                                            bool useAbsoluteProgress) override
    {
        return FileSourceController::factoryScanRequest(path, isTopmost, std::move(inputs), isAdmin, adminQuick,
                                                        enforceRestricted, useAbsoluteProgress);
    }
    std::shared_ptr<DeletionRequestProtocol> factoryDeletionRequest(
        std::vector<Ref<Item>> inputs, const std::shared_ptr<FileCountRequest>& countRequest) override;

    // Real deletions only of items inside this folder (a fresh temporary
    // one); any other path fails the test and deletes nothing.
    bool useRealDeletion = false;
    std::string allowedRoot;
    std::shared_ptr<FakeDeletionRequest> lastFakeDeletion;
    // The product's own: its deletion-incomplete flags mark the collector.
    DirectorySourceErrorController errors{this};
};

class RecordingCollectorDelegate final : public IgnoringReportViewEvents<CollectorViewControllerDelegate> {
public:
    void reportViewControllerUserWillRequestContextMenu(ReportViewControllerProtocol*) override { log.push_back("menu"); }

    void collectorViewControllerDrawerWillCollapse(CollectorViewController&) override { log.push_back("will collapse"); }
    void collectorViewControllerDrawerWillExpand(CollectorViewController&) override { log.push_back("will expand"); }
    void collectorViewControllerUserDidClickStartCountdownButton(CollectorViewController&) override
    {
        log.push_back("delete");
    }
    void collectorViewControllerUserDidClickStopCountdownButton(CollectorViewController&) override
    {
        log.push_back("stop countdown");
    }
    void collectorViewControllerUserDidClickStopDeletionButton(CollectorViewController&) override
    {
        log.push_back("stop deletion");
    }
    void collectorViewControllerUserDidRequestToUncollectItem(CollectorViewController&) override
    {
        log.push_back("uncollect");
    }
    bool collectorViewControllerUserDidRequestToCollectItem(CollectorViewController&, const QDropEvent*) override
    {
        log.push_back("drop");
        return acceptDrop;
    }
    bool collectorViewControllerWantsIsDragging(CollectorViewController&, bool toCollect) override
    {
        ++draggingQuestions;
        return toCollect ? draggingIn : draggingOut;
    }
    bool collectorViewControllerWantsIsViewHidden(CollectorViewController&) override
    {
        ++hiddenQuestions;
        return hidden;
    }

    bool draggingIn = false;
    bool draggingOut = false;
    bool hidden = false;
    bool acceptDrop = true;
    int draggingQuestions = 0;
    int hiddenQuestions = 0;
    std::vector<std::string> log;
};

// A report page that only listens (the source controller tells it of
// countdowns and deletions).
class SilentReportPage final : public ReportPageController {
public:
    void countdownDidStart(SourceController*) override {}
    void countdownDidTick(SourceController*) override {}
    void countdownDidStop(SourceController*) override {}
    void deletionProgressDidUpdate(SourceController*, double, uint8_t) override {}
    void deletionDidFinish(SourceController*) override {}
    void showErrorScopeBarMessage(const std::string&, const SourceButtonDescription*) override {}
    void hideErrorScopeBar() override {}
    void deletionIncompleteInTableDidDismiss() override {}
    void sourceDidMount() override {}
    void sourceDidUnmount() override {}
    DirectoryItem* currentDirectory() const override { return nullptr; }
    SourceController* sourceController() const override { return nullptr; }
};

// The drop area's state by name: none, empty, dragging, full, readonly,
// system, countdown, deleting or error.
std::string dropAreaStateName(const CZDropAreaView& view);
// What the drop area's bar reads: its running text or its parts joined.
QString dropAreaBarText(const CZDropAreaView& view);

// The collector's two views on a page-sized widget, drop area at the bottom.
struct CollectorPage {
    CollectorPage(CollectorViewController& controller, QSize size = QSize(520, 360));
    QImage render() const;

    std::unique_ptr<QWidget> page;
    CZDropAreaView* dropArea = nullptr;
    CZDrawerView* drawer = nullptr;
};

} // namespace qv::test
