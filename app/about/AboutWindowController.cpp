/*
 * Runs the about window as a single object, made on first use, that joins the about view, the
 * credits view, the score manager and window restoration. The constructor builds the widgets,
 * loads the credits and copies the current score; later changes come in through the observer
 * methods. show() also serves as the restorer and registers the window as open, while a close
 * event or the destructor takes that back. Saving the open windows at quit therefore has to come
 * before resetSingleton() if this one is to return.
 */
#include "app/about/AboutWindowController.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMenu>

#include "app/AppInfo.h"
#include "app/WindowRestoration.h"
#include "app/score/ScoreSocialMenu.h"
#include "platform/core/Assert.h"
#include "platform/core/LocalizedText.h"
#include "uikit/controls/BackgroundView.h"
#include "uikit/controls/WindowCentring.h"
#include "uikit/controls/WindowClosingKeys.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"

namespace qv {

namespace {

AboutWindowController*& sharedInstance()
{
    static AboutWindowController* instance = nullptr;
    return instance;
}

QString text(const char* key)
{
    return QString::fromStdString(localizedString("AboutWindow", key));
}

// The texts go into the credits markup as they stand, so a new entry has to be valid markup, with
// characters such as "&" written as entities.
struct Component {
    const char* name;
    const char* url;
    const char* author;
};

// What the program is built with, and under which licence.
const Component kComponents[] = {
    {"Qt&nbsp;6", "https://www.qt.io", "The&nbsp;Qt&nbsp;Company (LGPL-3.0)"},
    {"zlib", "https://zlib.net", "Jean-loup&nbsp;Gailly and Mark&nbsp;Adler (Zlib)"},
    {"OpenSSL&nbsp;3", "https://www.openssl.org", "The&nbsp;OpenSSL&nbsp;Project (Apache-2.0)"},
    {"libsecret", "https://gitlab.gnome.org/GNOME/libsecret", "the&nbsp;GNOME&nbsp;Project (LGPL-2.1+)"},
    {"libblkid", "https://github.com/util-linux/util-linux", "the&nbsp;util-linux&nbsp;authors (LGPL-2.1+)"},
    {"liburing", "https://github.com/axboe/liburing", "Jens&nbsp;Axboe (MIT)"},
    {"GoogleTest", "https://github.com/google/googletest", "Google (BSD-3-Clause, tests only)"},
    {"Roboto", "https://github.com/googlefonts/roboto", "Christian&nbsp;Robertson (Apache-2.0, the skin's font)"},
};

} // namespace

// Replaces each well-formed "%(Key)$@" with the AboutWindow text of that key. For
// "%(About_Code)$@" at position 0, end is 12, the key is the 10 characters from 2, and 15
// characters are replaced.
QString AboutWindowController::substituteLocalizableCredits(const QString& markup)
{
    QString result = markup;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = result.indexOf(QStringLiteral("%("), from);
        if (start < 0)
            break;
        const qsizetype end = result.indexOf(QStringLiteral(")$@"), start + 2);
        if (end < 0) {
            QV_ASSERT(false, "Ill-formed placeholder in credits string");
            // Steps past the opening "%(" so that the search moves on and the loop ends.
            from = start + 2;
            continue;
        }
        const QString key = result.mid(start + 2, end - start - 2);
        const QString value = QString::fromStdString(localizedString("AboutWindow", key.toStdString()));
        result.replace(start, end + 3 - start, value);
        // Goes on after the inserted text, so a text that itself holds a placeholder is not
        // expanded and cannot loop.
        from = start + value.size();
    }
    return result;
}

QString AboutWindowController::creditsMarkup(int endYear)
{
    const QString team = QStringLiteral("the&nbsp;Quorvanta&nbsp;developers");
    // arg() puts the team in all three "%1" at once. The "%(" placeholders pass through it
    // untouched, since no digit follows the percent sign.
    QString opening = QStringLiteral("<credits>"
                                     "<header>%(About_CoreTeam)$@</header><spacer/>"
                                     "<twocol><col>%(About_Design)$@</col><col>%1</col></twocol>"
                                     "<twocol><col>%(About_Code)$@</col><col>%1</col></twocol><spacer/>"
                                     "<twocol><col>%(About_AppIcon)$@</col><col>%1</col></twocol><spacer/>"
                                     "<header>%(About_Components)$@</header><spacer/>")
                          .arg(team);
    // Each component's three texts go in with one arg() call, so a "%" and digit inside an address
    // is not mistaken for a marker.
    QStringList components;
    for (const Component& component : kComponents)
        components << QStringLiteral("<a href=\"%1\">%2</a> – %3")
                          .arg(QString::fromLatin1(component.url), QString::fromUtf8(component.name),
                               QString::fromUtf8(component.author));
    const QString list = QStringLiteral("<onecol>%1</onecol>").arg(components.join(QStringLiteral(", ")));
    // A clock set before kFirstYear gives a range of that one year twice rather than one running
    // backwards.
    const QString closing = QStringLiteral("<spacer/><spacer/><onecol>© %1-%2 %3</onecol>"
                                           "<onecol>%(About_AllRightsReserved)$@</onecol>")
                                .arg(kFirstYear)
                                .arg(std::max(endYear, kFirstYear))
                                .arg(team);
    return opening + list + closing + QStringLiteral("</credits>");
}

QString AboutWindowController::formatAppVersionString()
{
    const QString version = QString::fromStdString(AppInfo::versionPublic());
    const QString edition = QString::fromStdString(AppInfo::editionLocalized());
    return edition.isEmpty() ? version : version + u' ' + edition;
}

AboutWindowController& AboutWindowController::singleton()
{
    AboutWindowController*& instance = sharedInstance();
    if (!instance)
        instance = new AboutWindowController;
    return *instance;
}

void AboutWindowController::resetSingleton()
{
    // The pointer is cleared before the destructor runs, so it does not refer to an object half
    // destroyed.
    delete std::exchange(sharedInstance(), nullptr);
}

void AboutWindowController::registerForRestoration()
{
    // The saved state is ignored, because show() registers an empty one; the identifier alone
    // brings the window back.
    WindowRestoration::registerRestorer(QString::fromLatin1(kRestorationIdentifier),
                                        [](const QVariantMap&) { show(); });
}

AboutWindowController::AboutWindowController()
    : openURL_([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    // The window lies on the drawn background; a press on it moves the window.
    auto* background = new BackgroundView;
    background->setWindowFlag(Qt::Window);
    const auto common = CommonStylesShared();
    background->setBackgroundColor(common && common->backgroundColor().isValid() ? common->backgroundColor()
                                                                                  : QColor(38, 40, 48));
    background->setMouseDownCanMoveWindow(true);
    window_ = background;
    window_->setWindowTitle(text("About_Title"));
    window_->installEventFilter(this);
    installWindowClosingKeys(window_);

    aboutView_ = new ABAboutView;
    creditsView_ = new CRCreditsView;
    // The layout makes both views children of the window, so deleting the window deletes them.
    // Equal stretch and no margins give each 310 of the 620 width, unless a minimum size asks for
    // more.
    auto* layout = new QHBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(aboutView_, 1);
    layout->addWidget(creditsView_, 1);
    window_->resize(620, 400);

    aboutView_->setStyles(ABAboutViewStylesShared());
    shareMenu_ = std::make_unique<QMenu>();
    socialMenu_ = new app::ScoreSocialMenu(shareMenu_.get(), true, 0, shareMenu_.get());
    aboutView_->setButtonTitle(text("About_Button_Share"), shareMenu_.get());

    creditsView_->setStyles(CRCreditsViewStylesShared());
    creditsView_->setDelegate(this);
    creditsView_->loadCreditsFromMarkupString(substituteLocalizableCredits(creditsMarkup(QDate::currentDate().year())));

    // The observer methods answer later changes, so the values of this moment are copied here
    // once.
    app::ScoreManager& score = app::ScoreManager::singleton();
    score.addObserver(this);
    aboutView_->setTotalRecoveredBytes(score.totalRecoveredBytes());
    aboutView_->setFirstDate(score.firstDate());
    aboutView_->setVersion(formatAppVersionString());
}

BackgroundView* AboutWindowController::backgroundView() const
{
    return qobject_cast<BackgroundView*>(window_.data());
}

AboutWindowController::~AboutWindowController()
{
    // Observer and delegate links go before the views do, so no call reaches a deleted widget. The
    // share menu is a member and outlives the window whose button refers to it.
    app::ScoreManager::singleton().removeObserver(this);
    WindowRestoration::windowDidClose(QString::fromLatin1(kRestorationIdentifier));
    if (creditsView_)
        creditsView_->setDelegate(nullptr);
    delete window_.data();
}

void AboutWindowController::show()
{
    AboutWindowController& about = singleton();
    QWidget* window = about.window();
    // A window already on screen is only raised: it keeps its place, and its animation runs on
    // without a restart.
    if (!window->isVisible()) {
        centerOnCurrentScreen(window);
        about.startAnimation();
    }
    window->setWindowOpacity(1.0);
    window->show();
    window->raise();
    window->activateWindow();
    WindowRestoration::windowDidOpen(QString::fromLatin1(kRestorationIdentifier), [] { return QVariantMap{}; });
}

void AboutWindowController::startAnimation()
{
    creditsView_->stopAnimation();
    creditsView_->startAnimation();
    aboutView_->startAnimation();
}

void AboutWindowController::stopAnimation()
{
    creditsView_->stopAnimation();
    aboutView_->stopAnimation();
}

void AboutWindowController::creditsViewUserDidClickHyperlink(CRCreditsView*, const QString& url)
{
    // StrictMode makes a malformed address invalid instead of repairing it, and it is then dropped
    // below. openURL_ can be empty, in which case nothing opens.
    const QUrl link(url, QUrl::StrictMode);
    const QString scheme = link.scheme().toLower();
    // Only web pages and mail: a credits link never starts anything else.
    if (!link.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                            scheme != QLatin1String("mailto")))
        return;
    if (openURL_)
        openURL_(link);
}

void AboutWindowController::scoreManagerDidChangeFirstDate(app::ScoreManager* manager)
{
    aboutView_->setFirstDate(manager->firstDate());
}

void AboutWindowController::scoreManagerDidChangeRecoveredBytes(app::ScoreManager* manager)
{
    aboutView_->setTotalRecoveredBytes(manager->totalRecoveredBytes());
}

bool AboutWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close) {
        // show() starts the animation again when it finds the window hidden. The event is not
        // consumed, as the base class returns false, so the window goes on closing.
        stopAnimation();
        WindowRestoration::windowDidClose(QString::fromLatin1(kRestorationIdentifier));
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qv
