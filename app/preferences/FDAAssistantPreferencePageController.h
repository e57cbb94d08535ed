#pragma once
// The Full Disk Access assistant page (only where access can be missing):
// one of three state views after each check of the status (no access, access
// after a relaunch, access effective), the icon to drag into the system's
// list, and buttons to open that list or relaunch.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/preferences/FDADragView.h"
#include "app/preferences/PreferencePageController.h"

class QPushButton;

namespace qv {

class FDAAssistantPreferencePageController final : public PreferencePageControllerProtocol,
                                                   private FDADragViewDelegate {
public:
    explicit FDAAssistantPreferencePageController(PreferencePageDelegate* delegate);
    ~FDAAssistantPreferencePageController() override;

    QWidget* pageView() override { return pageView_; }
    QSize initialSize() const override;
    QString tabTitle() const override;
    QIcon tabIcon() const override;
    void pageWillShow() override { checkStatus(); }
    void pageDidShow() override;
    void pageWillHide() override;
    void windowDidBecomeKey() override { checkStatus(); }

    void checkStatus();
    QWidget* currView() const { return currView_; }
    QWidget* noAccessView() const { return noAccessView_; }
    QWidget* noInitialAccessView() const { return noInitialAccessView_; }
    QWidget* fullAccessView() const { return fullAccessView_; }
    FDADragView* dragView() const { return dragView_; }
    void setRelauncher(std::function<void()> relauncher) { relauncher_ = std::move(relauncher); }
    // Centres a button in its parent, rounding halves away from zero.
    static void centerButton(QWidget* view);

    QMimeData* fdaDragViewWantsMimeDataForDragging(FDADragView* view) override;
    void fdaDragViewDidCompleteDragging(FDADragView* view, bool success) override;

private:
    void setCurrView(QWidget* view);
    QWidget* makeStateView(const char* titleKey, const char* textKey, QPushButton* button, bool withDragView);

    PreferencePageDelegate* delegate_;
    QPointer<QWidget> pageView_;
    QWidget* currView_ = nullptr;
    QWidget* noAccessView_ = nullptr;
    QWidget* noInitialAccessView_ = nullptr;
    QWidget* fullAccessView_ = nullptr;
    // The page's widgets may go with the preferences window before this
    // controller does.
    QPointer<FDADragView> dragView_;
    bool isShown_ = false;
    std::function<void()> relauncher_;
};

} // namespace qv
