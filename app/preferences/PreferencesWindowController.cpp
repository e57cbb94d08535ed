/*
 * Builds one window that holds a toolbar button and a page for each identifier offered, and shows
 * a single page at a time. A toolbar click, the saved setting and showFDAAssistant() all lead to
 * setCurrPageID(), which hides the old page, resizes the window through setContentSize() and shows
 * the new one. An animated resize reports back through the delegate callbacks, which ignore any
 * animation other than windowAnimation_. The instance is made on first use and lives until
 * resetSingleton().
 */
#include "app/preferences/PreferencesWindowController.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QSettings>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

#include "app/preferences/FDAAssistantPreferencePageController.h"
#include "app/preferences/FDAHelpers.h"
#include "app/preferences/GeneralPreferencePageController.h"
#include "platform/core/Assert.h"
#include "platform/core/LocalizedText.h"
#include "uikit/controls/WindowCentring.h"
#include "uikit/controls/WindowClosingKeys.h"

namespace qv {

namespace {

PreferencesWindowController*& sharedInstance()
{
    static PreferencesWindowController* instance = nullptr;
    return instance;
}

} // namespace

std::vector<QString> PreferencesWindowController::availablePageIDs()
{
    std::vector<QString> identifiers{QString::fromLatin1(kGeneralPageID)};
    if (FDAProvider().isApplicable())
        identifiers.push_back(QString::fromLatin1(kFDAAssistantPageID));
    return identifiers;
}

PreferencesWindowController& PreferencesWindowController::singleton()
{
    PreferencesWindowController*& instance = sharedInstance();
    if (!instance)
        instance = new PreferencesWindowController;
    return *instance;
}

void PreferencesWindowController::resetSingleton()
{
    delete std::exchange(sharedInstance(), nullptr);
}

void PreferencesWindowController::show()
{
    QWidget* window = singleton().window();
    if (!window->isVisible())
        centerOnCurrentScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
}

void PreferencesWindowController::showFDAAssistant()
{
    // The page is chosen before the window shows. Where the assistant is not offered,
    // setCurrPageID() falls back to the general page and that one opens.
    singleton().setCurrPageID(QString::fromLatin1(kFDAAssistantPageID));
    show();
}

PreferencesWindowController::PreferencesWindowController()
{
    window_ = new QWidget(nullptr, Qt::Window);
    window_->setWindowTitle(QString::fromStdString(localizedString("PreferencesWindow", "Preferences_Title")));
    window_->installEventFilter(this);
    toolbar_ = new QToolBar;
    installWindowClosingKeys(window_);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(32, 32));
    toolbar_->setMovable(false);
    actions_ = new QActionGroup(toolbar_);
    actions_->setExclusive(true);
    content_ = new QWidget;
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar_);
    layout->addWidget(content_, 1);

    for (const QString& identifier : availablePageIDs()) {
        std::unique_ptr<PreferencePageControllerProtocol> page;
        if (identifier == QLatin1String(kGeneralPageID))
            page = std::make_unique<GeneralPreferencePageController>();
        else if (identifier == QLatin1String(kFDAAssistantPageID))
            page = std::make_unique<FDAAssistantPreferencePageController>(this);
        QV_ASSERT(page, "Invalid toolbar item identifier: %s", qPrintable(identifier));
        if (!page)
            continue;
        // content_ has no layout, so the pages are plain children lying over each other, and
        // setCurrPageID() has to place and size them by hand.
        page->pageView()->setParent(content_);
        page->pageView()->hide();
        QAction* item = toolbar_->addAction(page->tabIcon(), page->tabTitle());
        item->setCheckable(true);
        item->setData(identifier);
        actions_->addAction(item);
        // triggered is emitted when the item is activated, not by setChecked(), so the checking
        // done in setCurrPageID() does not call back into it.
        connect(item, &QAction::triggered, this, [this, identifier] { setCurrPageID(identifier); });
        pageControllers_.emplace(identifier, std::move(page));
    }
    // With no saved page, or one that is not offered here, the lookup fails and the general page
    // is chosen.
    setCurrPageID(QSettings().value(QString::fromLatin1(kCurrPageKey)).toString());
}

PreferencesWindowController::~PreferencesWindowController()
{
    // The animation loses its delegate first, so no callback reaches a controller being destroyed.
    // Deleting the window also deletes the page views under content_; currPageController_ is
    // cleared before that, so eventFilter() forwards no activation to a page meanwhile.
    resetWindowAnimation();
    keepWindowAnimation_.reset();
    currPageController_ = nullptr;
    delete window_.data();
    pageControllers_.clear();
}

PreferencePageControllerProtocol* PreferencesWindowController::pageController(const QString& identifier) const
{
    const auto found = pageControllers_.find(identifier);
    return found == pageControllers_.end() ? nullptr : found->second.get();
}

int PreferencesWindowController::chromeHeight() const
{
    // The size hint is there before the toolbar is laid out, which the first resize, made in the
    // constructor, needs. A 600 by 300 page under a toolbar 60 high gives a 600 by 360 window.
    return toolbar_->sizeHint().height();
}

void PreferencesWindowController::setCurrPageID(const QString& requested)
{
    QString identifier = requested;
    PreferencePageControllerProtocol* page = pageController(identifier);
    if (!page) {
        identifier = QString::fromLatin1(kGeneralPageID);
        page = pageController(identifier);
    }
    currPageID_ = identifier;
    if (page == currPageController_)
        return;
    for (QAction* item : actions_->actions())
        item->setChecked(item->data().toString() == identifier);
    PreferencePageControllerProtocol* old = currPageController_;
    if (old) {
        old->pageWillHide();
        old->pageView()->hide();
    }
    currPageController_ = page;
    if (page) {
        // The page gets ready while still hidden, and the resize is asked to block so that the
        // view appears in a window of the right size. pageDidShow() comes last, with the view in
        // place.
        page->pageWillShow();
        setContentSize(page->initialSize(), old != nullptr, true);
        page->pageView()->move(0, 0);
        page->pageView()->resize(page->initialSize());
        page->pageView()->show();
        page->pageDidShow();
    }
}

void PreferencesWindowController::setContentSize(QSize size, bool animate, bool blocking)
{
    if (!currPageController_)
        return;
    if (windowAnimation_) {
        windowAnimation_->setCurrentProgress(1.0);
        windowAnimation_->stopAnimation();
        resetWindowAnimation();
    }
    const QRect from = window_->geometry();
    // Only the height and width change; the top edge stays where it was.
    const QRect to(from.left(), from.top(), size.width(), size.height() + chromeHeight());
    if (animate && to != from) {
        resetWindowAnimation();
        animationFrom_ = from;
        animationTo_ = to;
        windowAnimation_ = std::make_shared<GenericAnimation>(kResizeDuration, AnimationCurve::EaseInOut);
        windowAnimation_->setBlockingMode(blocking ? AnimationBlockingMode::Blocking
                                                   : AnimationBlockingMode::NonBlocking);
        windowAnimation_->setDelegate(this);
        // The end callback moves windowAnimation_ away, and in blocking mode that can happen
        // before startAnimation() returns; the local copy keeps the object alive for the whole
        // call.
        const auto running = windowAnimation_;
        running->startAnimation();
        return;
    }
    // Also reached when an animation was asked for but the geometry is already right; it counts as
    // a finished resize all the same.
    window_->setGeometry(to);
    windowAnimationDidEnd();
}

void PreferencesWindowController::preferencePageControllerWantsContentSize(PreferencePageControllerProtocol* page,
                                                                           QSize size)
{
    if (page == currPageController_)
        setContentSize(size, true, true);
}

void PreferencesWindowController::animationDidProgress(FrameAnimation& animation, double)
{
    if (&animation != windowAnimation_.get())
        return;
    // The current value, not the progress passed in, drives the size. Going from 500 to 601 wide,
    // a value of 0.5 gives 550.5, which rounds to 551.
    const double v = animation.currentValue();
    auto mix = [v](int a, int b) { return int(std::lround(a + (b - a) * v)); };
    window_->setGeometry(QRect(animationFrom_.left(), animationFrom_.top(),
                               mix(animationFrom_.width(), animationTo_.width()),
                               mix(animationFrom_.height(), animationTo_.height())));
}

void PreferencesWindowController::animationDidEnd(FrameAnimation& animation)
{
    if (&animation != windowAnimation_.get())
        return;
    window_->setGeometry(animationTo_);
    windowAnimationDidEnd();
}

void PreferencesWindowController::windowAnimationDidEnd()
{
    ++windowAnimationEnds_;
    resetWindowAnimation();
}

void PreferencesWindowController::resetWindowAnimation()
{
    if (!windowAnimation_)
        return;
    // Without a delegate the retired animation can no longer move the window. The move below
    // leaves windowAnimation_ null, which isAnimating() reports as idle.
    windowAnimation_->setDelegate(nullptr);
    // Kept until the next reset: it may be finishing inside its own callback.
    keepWindowAnimation_ = std::move(windowAnimation_);
}

bool PreferencesWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        // The event is noted but not consumed, so the window still closes.
        if (event->type() == QEvent::Close) {
            QSettings settings;
            settings.setValue(QString::fromLatin1(kCurrPageKey), currPageID_);
            settings.sync();
        } else if (event->type() == QEvent::WindowActivate && currPageController_) {
            currPageController_->windowDidBecomeKey();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv
