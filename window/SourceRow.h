/*
 * Pairs a source controller with the widget it drives, the two knowing each other only through the
 * QVSTItemView interface. The controller pushes data and scan events into the row, and the row
 * sends nothing back to it: a click on Scan goes to the handler its owner has set. Interface calls
 * this row has no display for are overridden with empty bodies.
 */
#pragma once
// One row of the source page as its source controller drives it: icon name,
// title and description, a capacity gauge, the scan progress and a Scan
// button. A plain widget until the skinned source table takes its place.

#include <QWidget>

#include <functional>
#include <memory>

#include "sources/FileSourceController.h"
#include "sources/QVSTItemView.h"
#include "sources/SourceErrorController.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv {

class SourceRow;

// The controller of a volume or folder row.
class SourceRowController final : public FileSourceController, public SourceErrorController {
public:
    using FileSourceController::FileSourceController;

    // The controller is its own error controller, so the returned pointer is good for as long as
    // the controller is.
    SourceErrorController* errorController() override { return this; }
    void updateData() override;
    void refreshSourceAsync() override;
    std::function<std::shared_ptr<const VolumeSpaceSummary>()> factorySummaryRequest() override;

    // SourceErrorController
    void scanningDidStart() override;
    // Cancelling, completing, viewing and deleting put nothing in the row from here; only a scan's
    // start and its failure do.
    void scanningDidCancel() override {}
    void scanningDidCompleteWillView(bool) override {}
    std::string scanningDidFailWithResult(uint64_t result, const std::shared_ptr<const RequestError>& error) override;
    void viewingDidStart() override {}
    void deletionDidStart() override {}
    void deletionDidFinishWithResult(uint64_t, bool) override {}
};

// QWidget must stay the first base, as Qt's meta-object compiler requires of a class with several.
class SourceRow final : public QWidget, public QVSTItemView {
    Q_OBJECT
public:
    explicit SourceRow(QWidget* parent = nullptr);

    // Replaces any earlier handler; an empty function turns clicks into no-ops.
    void setScanHandler(std::function<void()> handler) { scanHandler_ = std::move(handler); }
    QString titleText() const;
    QString descriptionText() const;
    // One of "overview", "progress" and "error".
    QString stateName() const { return state_; }

    // QVSTItemView
    void setAdmin(bool) override {}
    void setReady(bool ready) override;
    bool isProgressState() const override { return state_ == QLatin1String("progress"); }
    // Nothing to do: the Qt layouts built in the constructor place the children.
    void performLayout() override {}
    void setOverviewStateWithAnimation(bool animated) override;
    void setProgressStateWithAnimation(bool animated) override;
    void setErrorState() override;
    void updateErrorTitle(const std::string& title, const std::string& errorMessage) override;
    void updateScanProgress(double progress) override;
    void updateScanProgressActiveMessage(const std::string& message) override;
    void updateScanProgressWaitingMessage(const std::string& message) override;
    void updateScanProgressWaiting(bool waiting) override;
    void updateScanProgressAnimationPaused(bool) override {}
    void updateDescription(const std::string& icon, uint8_t accessType, bool isError, const std::string& name,
                           const std::string& sourceDescription, std::optional<uint64_t> capacityBytes) override;
    void updateGauge(bool visible, uint64_t capacityBytes, uint64_t usedBytes, uint64_t freeBytes,
                     uint64_t reservedBytes, bool overflow) override;
    void updateScannedBytes(bool visible, uint64_t scannedBytes) override;
    void updateDeletionProgress(bool, bool, double, uint8_t) override {}
    void updateEdge(bool, bool) override {}

private:
    void setState(const QString& state);

    // The child widgets are created with this row as parent, so Qt deletes them with it.
    QLabel* icon_;
    QLabel* title_;
    QLabel* description_;
    QLabel* status_;
    QProgressBar* gauge_;
    QProgressBar* progress_;
    QPushButton* scanButton_;
    // Drives isProgressState and the check in updateScannedBytes; change it through setState so
    // that the bar and the button follow.
    QString state_ = QStringLiteral("overview");
    std::function<void()> scanHandler_;
};

} // namespace qv
