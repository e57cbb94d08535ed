#pragma once
// The source controller's view of its row: it passes the row's states and
// data to the table's row and turns the controller's buttons and menus
// (sources/SourceRowButtons.h) into segmented buttons and pop-up menus whose
// commands go back to the controller. A menu alternator watches every menu:
// while it is open, Alt turns the quick administrator rescan into the full
// one. Main thread only.

#include "lists/sources/QVSTTableView.h"
#include "sources/QVSTItemView.h"
#include "sources/SourceRowButtons.h"
#include "uikit/controls/MenuAlternator.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <map>
#include <memory>

class QMenu;

namespace qv {

class IXButton;
class SourceController;

namespace window {

class SourceRowView final : public QObject, public qv::QVSTItemView, public MenuAlternatorDelegate {
    Q_OBJECT
public:
    SourceRowView(std::shared_ptr<lists::QVSTItemView> row, std::weak_ptr<SourceController> controller);
    ~SourceRowView() override;

    const std::shared_ptr<lists::QVSTItemView>& row() const { return row_; }
    void setController(std::weak_ptr<SourceController> controller) { controller_ = std::move(controller); }
    // The drawn button of a model (tests).
    IXButton* buttonFor(const SourceButton* model) const;
    // The menu of a model, validated as when it opens.
    QMenu* menuFor(const std::shared_ptr<SourceMenu>& model);

    // What a button's segment or a menu item runs.
    Q_INVOKABLE void perform(QObject* sender, QVariant action, QVariant representedError);

    // qv::QVSTItemView
    void setAdmin(bool admin) override { row_->setAdmin(admin); }
    void setReady(bool ready) override { row_->setReady(ready); }
    bool isProgressState() const override { return row_->isProgressState(); }
    void performLayout() override { row_->performLayout(); }
    void setOverviewStateWithAnimation(bool animated) override { row_->setOverviewStateWithAnimation(animated); }
    void setProgressStateWithAnimation(bool animated) override { row_->setProgressStateWithAnimation(animated); }
    void setErrorState() override { row_->setErrorState(); }
    void updateErrorTitle(const std::string& title, const std::string& message) override
    {
        row_->updateErrorTitle(title, message);
    }
    void updateScanProgress(double progress) override { row_->updateScanProgress(progress); }
    void updateScanProgressActiveMessage(const std::string& message) override
    {
        row_->updateScanProgressActiveMessage(message);
    }
    void updateScanProgressWaitingMessage(const std::string& message) override
    {
        row_->updateScanProgressWaitingMessage(message);
    }
    void updateScanProgressWaiting(bool waiting) override { row_->updateScanProgressWaiting(waiting); }
    void updateScanProgressAnimationPaused(bool paused) override { row_->updateScanProgressAnimationPaused(paused); }
    void updateDescription(const std::string& icon, uint8_t accessType, bool isError, const std::string& name,
                           const std::string& description, std::optional<uint64_t> capacityBytes) override
    {
        row_->updateDescription(icon, accessType, isError, name, description, capacityBytes);
    }
    void updateGauge(bool visible, uint64_t capacity, uint64_t used, uint64_t free, uint64_t reserved, bool overflow,
                     bool freeIsAvailable) override
    {
        row_->updateGauge(visible, capacity, used, free, reserved, overflow, freeIsAvailable);
    }
    void updateScannedBytes(bool visible, uint64_t bytes) override { row_->updateScannedBytes(visible, bytes); }
    void updateScannedUnread(bool unreadBelow) override { row_->updateScannedUnread(unreadBelow); }
    void updateDeletionProgress(bool visible, bool showPercents, double progress, uint8_t phase) override
    {
        row_->updateDeletionProgress(visible, showPercents, progress, phase);
    }
    void updateDeletionProgressHeld(bool held) override { row_->updateDeletionProgressHeld(held); }
    void updateEdge(bool top, bool bottom) override { row_->updateEdge(top, bottom); }
    void updateOverviewButton(const std::shared_ptr<SourceButton>& button,
                              const std::shared_ptr<SourceButton>& star) override;
    void updateProgressButton(const std::shared_ptr<SourceButton>& button,
                              const std::shared_ptr<SourceButton>& star) override;
    void updateErrorButton(const std::shared_ptr<SourceButton>& button,
                           const std::shared_ptr<SourceButton>& star) override;

    // The common width of the overview and progress buttons.
    static QSizeF stateButtonSize();

    // MenuAlternatorDelegate: the controller retitles its menu's items.
    void menuAlternatorDidTrack(MenuAlternator& alternator, bool isOptionDown, bool isCommandDown,
                                bool isControlDown) override;

private:
    std::shared_ptr<IXButton> sync(const std::shared_ptr<SourceButton>& model);
    void rebuildMenu(QMenu* menu, const std::shared_ptr<SourceMenu>& model);
    // The shown items' titles from the model, as the menu stays open.
    static void retitleMenu(QMenu* menu, const SourceMenu& model);

    std::shared_ptr<lists::QVSTItemView> row_;
    std::weak_ptr<SourceController> controller_;
    std::map<const SourceButton*, std::shared_ptr<IXButton>> buttons_;
    std::map<const SourceMenu*, QPointer<QMenu>> menus_;
    struct Alternation {
        std::unique_ptr<MenuAlternator> alternator;
        std::weak_ptr<SourceMenu> model;
    };
    std::map<const SourceMenu*, Alternation> alternators_;
};

} // namespace window
} // namespace qv
