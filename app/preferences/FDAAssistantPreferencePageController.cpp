/*
 * Builds three state views under one page widget and shows the one that matches the current access
 * status. Each check maps the status bits to a view, starts or stops the bobbing icon, and lets
 * setCurrView swap the views and ask the delegate for a new content size. The controller is also
 * the drag view's delegate: it supplies the file URLs when a drag starts and checks the status
 * again after a successful drop. FDAInitialize must have run before a controller is made, because
 * the constructor already asks for the status.
 */
#include "app/preferences/FDAAssistantPreferencePageController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <unistd.h>

#include "app/CrashCatcher.h"
#include "app/preferences/FDAHelpers.h"
#include "platform/core/LocalizedText.h"
#include "uikit/render/Image.h"
#include "uikit/skin/DialogSkin.h"

namespace qv {

namespace {

QString text(const char* key)
{
    return QString::fromStdString(localizedString("PreferencesWindow", key));
}

// Starts the new copy detached, with this process's id handed to relaunchArgv, and quits only if
// that start succeeded, so a failed launch leaves the user with the running application. argv[0]
// is the program, so the arguments begin at index 1.
void relaunchApplication()
{
    const std::vector<std::string> argv = CrashCatcher::relaunchArgv(
        QCoreApplication::applicationFilePath().toStdString(), long(::getpid()), {});
    QStringList arguments;
    for (size_t i = 1; i < argv.size(); ++i)
        arguments << QString::fromStdString(argv[i]);
    if (QProcess::startDetached(QString::fromStdString(argv[0]), arguments))
        QCoreApplication::quit();
}

} // namespace

FDAAssistantPreferencePageController::FDAAssistantPreferencePageController(PreferencePageDelegate* delegate)
    : delegate_(delegate), pageView_(new QWidget), relauncher_(relaunchApplication)
{
    auto* open = new QPushButton(text("Preferences_FDA_OpenSettings"));
    QObject::connect(open, &QPushButton::clicked, pageView_, [] { FDAOpenSystemPreferences(); });
    auto* relaunch = new QPushButton(text("Preferences_FDA_Relaunch"));
    // The lambda reads relauncher_ at the click, so a function set later through setRelauncher is
    // the one that runs. With pageView_ as context the connection ends with the page, which the
    // destructor deletes, so the captured pointer does not outlive the controller.
    QObject::connect(relaunch, &QPushButton::clicked, pageView_, [this] {
        if (relauncher_)
            relauncher_();
    });
    noAccessView_ = makeStateView("Preferences_FDA_NoAccess_Title", "Preferences_FDA_NoAccess_Text", open, true);
    noInitialAccessView_ =
        makeStateView("Preferences_FDA_Relaunch_Title", "Preferences_FDA_Relaunch_Text", relaunch, false);
    fullAccessView_ = makeStateView("Preferences_FDA_Full_Title", "Preferences_FDA_Full_Text", nullptr, false);
    // Needs all three views in place. No view is current yet, so this first check also calls a
    // non-null delegate while the constructor is still running.
    checkStatus();
}

FDAAssistantPreferencePageController::~FDAAssistantPreferencePageController()
{
    // The drag view holds a plain pointer to this controller, so it is cleared first. Both
    // pointers are QPointers: if the window has already destroyed the widgets they read null, and
    // deleting null does nothing.
    if (dragView_)
        dragView_->setDelegate(nullptr);
    delete pageView_.data();
}

QWidget* FDAAssistantPreferencePageController::makeStateView(const char* titleKey, const char* textKey,
                                                             QPushButton* button, bool withDragView)
{
    auto* view = new QWidget(pageView_);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(32, 20, 32, 20);
    auto* title = new QLabel(text(titleKey));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* body = new QLabel(text(textKey));
    body->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(body);
    if (withDragView) {
        dragView_ = new FDADragView;
        dragView_->setDelegate(this);
        layout->addWidget(dragView_, 0, Qt::AlignHCenter);
    }
    if (button)
        layout->addWidget(button, 0, Qt::AlignHCenter);
    // The size is settled here because setCurrView later takes view->size() as the page size and
    // as the size it asks of the delegate.
    view->setFixedWidth(480);
    view->resize(480, view->sizeHint().height());
    view->hide();
    return view;
}

QSize FDAAssistantPreferencePageController::initialSize() const
{
    return currView_ ? currView_->size() : QSize(0, 0);
}

QString FDAAssistantPreferencePageController::tabTitle() const
{
    return text("Preferences_FDAAssistant");
}

QIcon FDAAssistantPreferencePageController::tabIcon() const
{
    if (!SkinFullDiskAccessIcon)
        return {};
    QImage image(QSize(64, 64), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SkinFullDiskAccessIcon->draw(painter, QRectF(0, 0, 64, 64));
    // The painter must let go of the image before it is converted to a pixmap.
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

void FDAAssistantPreferencePageController::pageDidShow()
{
    isShown_ = true;
    // The check before showing may already have started the animation; a second start returns at
    // once and does not reset the bob.
    if (currView_ == noAccessView_ && dragView_)
        dragView_->startAnimation();
}

void FDAAssistantPreferencePageController::pageWillHide()
{
    isShown_ = false;
    if (dragView_)
        dragView_->stopAnimation();
}

// Bit 1 is access at launch, bit 2 access now. 3 gives the full-access view; 2 means access came
// while we were running, so a relaunch is offered; 0, and 1 (access withdrawn since launch), give
// the no-access view, the only one where the icon moves.
void FDAAssistantPreferencePageController::checkStatus()
{
    const unsigned status = FDAGetStatus();
    if (status == 3) {
        setCurrView(fullAccessView_);
        if (dragView_)
            dragView_->stopAnimation();
    } else if ((status & 3) == 2) {
        setCurrView(noInitialAccessView_);
        if (dragView_)
            dragView_->stopAnimation();
    } else {
        setCurrView(noAccessView_);
        if (dragView_)
            dragView_->startAnimation();
    }
}

void FDAAssistantPreferencePageController::setCurrView(QWidget* view)
{
    // Repeated checks that find the same state end here, so they neither flicker nor ask the
    // delegate for a size again.
    if (view == currView_)
        return;
    // Set before the delegate is called, so that initialSize() already answers the new view's size
    // if the delegate asks for it.
    currView_ = view;
    const QRect frame(QPoint(0, 0), view->size());
    pageView_->setGeometry(frame);
    for (QWidget* each : {noAccessView_, noInitialAccessView_, fullAccessView_})
        each->hide();
    if (delegate_)
        delegate_->preferencePageControllerWantsContentSize(this, view->size());
    // Set again because the delegate may have changed the page's geometry while resizing; the view
    // then fills the page exactly.
    pageView_->setGeometry(frame);
    view->setGeometry(pageView_->rect());
    view->show();
}

void FDAAssistantPreferencePageController::centerButton(QWidget* view)
{
    const QWidget* parent = view->parentWidget();
    if (!parent)
        return;
    // A button 133 wide in a parent 480 wide gets (480 - 133) * 0.5 = 173.5, rounded to 174. The
    // vertical position stays.
    const double x = std::round(parent->rect().x() + (parent->width() - view->width()) * 0.5);
    view->move(int(x), view->y());
}

QMimeData* FDAAssistantPreferencePageController::fdaDragViewWantsMimeDataForDragging(FDADragView*)
{
    // The list is on screen while the user drags.
    FDAOpenSystemPreferences();
    QList<QUrl> urls;
    for (const QString& path : FDAProvider().grantedPaths())
        urls << QUrl::fromLocalFile(path);
    // The caller hands this object to QDrag, which takes ownership. With no granted paths it holds
    // an empty URL list but is not null, so the drag still starts.
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

void FDAAssistantPreferencePageController::fdaDragViewDidCompleteDragging(FDADragView*, bool success)
{
    if (success) {
        checkStatus();
        return;
    }
    // Opening the access list at the start of the drag may have put another window in front, so a
    // drag without a copy brings ours back, if the page still exists.
    if (QWidget* window = pageView_ ? pageView_->window() : nullptr)
        window->activateWindow();
}

} // namespace qv
