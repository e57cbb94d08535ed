#pragma once
// The source page's table and its rows. A row (lists::QVSTItemView) shows one
// source (volume, folder or cloud account) in one of three states: overview,
// progress and error, switched with fades. The source's controller drives
// the row only through the row interface of sources/ (qv::QVSTItemView).
//
// The row class is in namespace qv::lists: qv::QVSTItemView is the interface
// it implements.

#include "lists/sources/QVSTItemState.h"
#include "lists/sources/STTableView.h"
#include "sources/QVSTItemView.h"
#include "uikit/controls/ClickAfterSwapGuard.h"
#include "uikit/controls/IXKeyViewManager.h"

namespace qv {

class QVSTTableViewStyles;
namespace lists {
class QVSTItemView;
}

class QVSTTableView : public STTableView, public IXKeyViewManagerDelegate {
    Q_OBJECT
public:
    explicit QVSTTableView(QWidget* parent = nullptr);
    ~QVSTTableView() override;

    const QVSTTableViewStyles* rowStyles() const;
    // A new row without a state; byte counts of the row use the base (1000 or 1024).
    std::shared_ptr<lists::QVSTItemView> createItemViewWithSizeMathBase(uint16_t sizeMathBase);
    // The current state's button in root coordinates, where it is on screen now.
    QRectF buttonFrameForItemView(const lists::QVSTItemView& row);

    void keyViewManagerDidChangeSelectedView(IXKeyViewManager& manager) override;
};

namespace lists {

class QVSTItemView final : public STItemView, public QVSTItemStateContext, public qv::QVSTItemView {
public:
    QVSTItemView(QVSTTableView* table, uint16_t sizeMathBase);
    ~QVSTItemView() override;

    QVSTItemState* overviewState() const { return overviewState_.get(); }
    QVSTItemState* progressState() const { return progressState_.get(); }
    QVSTItemState* errorState() const { return errorState_.get(); }
    QVSTItemState* currentQVState() const { return static_cast<QVSTItemState*>(currentState()); }
    bool ready() const { return overviewState_ && overviewState_->ready(); }
    bool admin() const { return overviewState_ && overviewState_->admin(); }
    bool hasKeyView(const IXKeyViewProtocol* view) const;

    void updateOverviewButton(std::shared_ptr<IXButton> button, std::shared_ptr<IXButton> starButton);
    void updateProgressButton(std::shared_ptr<IXButton> button, std::shared_ptr<IXButton> starButton);
    void updateErrorButton(std::shared_ptr<IXButton> button, std::shared_ptr<IXButton> starButton);
    // The icon as an image (the interface's variant takes an icon-theme name).
    void updateDescriptionWithIcon(const QImage& icon, uint8_t accessType, bool isError, const QString& name,
                                   const QString& sourceDescription, std::optional<uint64_t> capacityBytes);

    // ---- qv::QVSTItemView -------------------------------------------------------------
    void setAdmin(bool admin) override;
    void setReady(bool ready) override;
    bool isProgressState() const override;
    void performLayout() override { STItemView::performLayout(); }
    void setOverviewStateWithAnimation(bool animated) override;
    void setProgressStateWithAnimation(bool animated) override;
    void setErrorState() override;
    void updateErrorTitle(const std::string& title, const std::string& errorMessage) override;
    void updateScanProgress(double progress) override;
    void updateScanProgressActiveMessage(const std::string& message) override;
    void updateScanProgressWaitingMessage(const std::string& message) override;
    void updateScanProgressWaiting(bool waiting) override;
    void updateScanProgressAnimationPaused(bool paused) override;
    void updateDescription(const std::string& icon, uint8_t accessType, bool isError, const std::string& name,
                           const std::string& sourceDescription, std::optional<uint64_t> capacityBytes) override;
    void updateGauge(bool visible, uint64_t capacityBytes, uint64_t usedBytes, uint64_t freeBytes,
                     uint64_t reservedBytes, bool overflow, bool freeIsAvailable) override;
    void updateScannedBytes(bool visible, uint64_t scannedBytes) override;
    void updateScannedUnread(bool unreadBelow) override;
    void updateDeletionProgress(bool visible, bool showPercents, double progress, uint8_t phase) override;
    void updateDeletionProgressHeld(bool held) override;
    void updateEdge(bool topAdjacent, bool bottomAdjacent) override;

    // ---- QVSTItemStateContext -----------------------------------------------------------
    const STTableViewStyles* styles() const override { return STItemView::styles(); }
    double backingScaleFactor() const override { return STItemView::backingScaleFactor(); }
    const QVSTTableViewStyles* rowStyles() const override;
    IXHostProtocol* rowIxHost() const override { return ixHost(); }
    double commonButtonWidth() const override;
    uint16_t sizeMathBase() const override { return sizeMathBase_; }
    const std::shared_ptr<ClickAfterSwapGuard>& buttonClickGuard() const override { return buttonClickGuard_; }

    void switchKeyboardFocusToState(STItemState* state) override;

private:
    std::shared_ptr<QVSTItemState>& slotForType(uint64_t type);
    QVSTItemState* getOrMakeState(uint64_t type);

    QVSTTableView* table_;
    std::shared_ptr<QVSTItemState> overviewState_;
    std::shared_ptr<QVSTItemState> progressState_;
    std::shared_ptr<QVSTItemState> errorState_;
    uint16_t sizeMathBase_;
    std::shared_ptr<ClickAfterSwapGuard> buttonClickGuard_ = std::make_shared<ClickAfterSwapGuard>();
};

} // namespace lists
} // namespace qv
