#pragma once
// The preferences window: a toolbar of pages (General; the Full Disk Access
// assistant only where access can be missing) above the current page. It
// remembers the last page ("PreferencesWindow_CurrPageID", written on close)
// and resizes to a page's size in 0.25 s keeping its top edge (the very
// first page shows without animation).

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "app/preferences/PreferencePageController.h"
#include "uikit/render/GenericAnimation.h"

class QActionGroup;
class QToolBar;

namespace qv {

class PreferencesWindowController final : public QObject,
                                          public PreferencePageDelegate,
                                          private GenericAnimationDelegate {
public:
    static constexpr const char* kGeneralPageID = "PreferencesWindow_GeneralPageID";
    static constexpr const char* kFDAAssistantPageID = "PreferencesWindow_FDAAssistantPageID";
    static constexpr const char* kCurrPageKey = "PreferencesWindow_CurrPageID";
    static constexpr double kResizeDuration = 0.25;

    static PreferencesWindowController& singleton();
    static void resetSingleton();
    static void show();
    static void showFDAAssistant();
    // The page identifiers offered: General, then the assistant where access
    // can be missing.
    static std::vector<QString> availablePageIDs();

    void setCurrPageID(const QString& identifier);
    const QString& currPageID() const { return currPageID_; }
    PreferencePageControllerProtocol* currPageController() const { return currPageController_; }
    PreferencePageControllerProtocol* pageController(const QString& identifier) const;
    void setContentSize(QSize size, bool animate, bool blocking);
    void preferencePageControllerWantsContentSize(PreferencePageControllerProtocol* page, QSize size) override;

    QWidget* window() const { return window_; }
    QToolBar* toolbar() const { return toolbar_; }
    // The height the toolbar takes above the pages.
    int chromeHeight() const;
    bool isAnimating() const { return windowAnimation_ != nullptr; }
    int windowAnimationEnds() const { return windowAnimationEnds_; }

private:
    PreferencesWindowController();
    ~PreferencesWindowController() override;
    void windowAnimationDidEnd();
    void resetWindowAnimation();
    void animationDidProgress(FrameAnimation& animation, double progress) override;
    void animationDidEnd(FrameAnimation& animation) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> window_;
    QToolBar* toolbar_ = nullptr;
    QActionGroup* actions_ = nullptr;
    QWidget* content_ = nullptr;
    std::map<QString, std::unique_ptr<PreferencePageControllerProtocol>> pageControllers_;
    QString currPageID_;
    PreferencePageControllerProtocol* currPageController_ = nullptr;
    std::shared_ptr<GenericAnimation> windowAnimation_;
    std::shared_ptr<GenericAnimation> keepWindowAnimation_;
    QRect animationFrom_, animationTo_;
    int windowAnimationEnds_ = 0;
};

} // namespace qv
