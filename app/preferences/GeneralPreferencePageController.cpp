/*
 * Shows three check boxes and moves their values through a set of functions, the bindings, so the
 * page itself knows no storage. The standard bindings talk to the running application's objects
 * and fall back to QSettings for updates and analytics when those objects do not exist. A toggle
 * calls its setter at once, while refresh() reads every value back with the signals blocked.
 * Without an update feed the first box is unchecked and disabled, and a label gives the reason.
 */
#include "app/preferences/GeneralPreferencePageController.h"

#include <QPainter>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

#include "app/AppDelegate.h"
#include "app/Application.h"
#include "app/score/ScoreManager.h"
#include "platform/core/LocalizedText.h"
#include "platform/update/Updater.h"
#include "uikit/render/Image.h"
#include "uikit/skin/DialogSkin.h"

namespace qv {

namespace {

QString text(const char* key)
{
    return QString::fromStdString(localizedString("PreferencesWindow", key));
}

// Taken from the updater, so the fallback below reads and writes under the updater's own key name.
const QString kAutomaticChecksKey = QString::fromLatin1(Updater::kAutomaticChecksKey);
const QString kShareAnalyticsKey = QStringLiteral("Application_shareAnalyticsConsent");

} // namespace

GeneralPreferenceBindings GeneralPreferenceBindings::standard()
{
    GeneralPreferenceBindings bindings;
    // The running updater's own setting, so that a change applies at once.
    bindings.automaticUpdates = [] {
        if (app::AppDelegate* delegate = app::AppDelegate::singleton())
            return delegate->updater().automaticallyChecksForUpdates();
        // The stored choice counts only with a feed: a stored true and an empty feed URL answer
        // false.
        return QSettings().value(kAutomaticChecksKey, false).toBool() && !Updater::feedURL().isEmpty();
    };
    bindings.setAutomaticUpdates = [](bool on) {
        if (app::AppDelegate* delegate = app::AppDelegate::singleton()) {
            delegate->updater().setAutomaticallyChecksForUpdates(on);
            return;
        }
        QSettings settings;
        settings.setValue(kAutomaticChecksKey, on);
        settings.sync();
    };
    bindings.hasUpdateFeed = [] { return !Updater::feedURL().isEmpty(); };
    // The score manager keeps the opposite sense, disabled rather than shown, so both directions
    // negate.
    bindings.showScore = [] { return !app::ScoreManager::singleton().isScopeBarDisabled(); };
    bindings.setShowScore = [](bool on) { app::ScoreManager::singleton().setScopeBarDisabled(!on); };
    bindings.shareAnalytics = [] {
        if (app::Application* application = app::Application::singleton())
            return application->shareAnalytics();
        return QSettings().value(kShareAnalyticsKey, false).toBool();
    };
    bindings.setShareAnalytics = [](bool on) {
        if (app::Application* application = app::Application::singleton()) {
            application->setShareAnalytics(on);
            return;
        }
        // With no application object the choice goes straight to the settings, under the key that
        // the getter's fallback reads.
        QSettings settings;
        settings.setValue(kShareAnalyticsKey, on);
        settings.sync();
    };
    return bindings;
}

// The getters and setters for all three boxes must be set, since they are called unchecked and an
// empty std::function throws. Only hasUpdateFeed may be empty.
GeneralPreferencePageController::GeneralPreferencePageController(GeneralPreferenceBindings bindings)
    : bindings_(std::move(bindings)), pageView_(new QWidget)
{
    auto* layout = new QVBoxLayout(pageView_);
    layout->setContentsMargins(40, 24, 40, 24);
    layout->setSpacing(12);
    automaticUpdatesButton_ = new QCheckBox(text("Preferences_AutomaticUpdates"));
    automaticUpdatesReason_ = new QLabel(text("Preferences_AutomaticUpdates_NoFeed"));
    automaticUpdatesReason_->setWordWrap(true);
    // Disabled for the dimmed look of secondary text.
    automaticUpdatesReason_->setEnabled(false);
    // Under the box's text, as its explanation.
    const QStyle* style = automaticUpdatesButton_->style();
    // Indents the reason to where the box's text begins: an indicator 16 wide with a spacing of 6
    // gives a left margin of 22.
    automaticUpdatesReason_->setContentsMargins(
        style->pixelMetric(QStyle::PM_IndicatorWidth) + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing), 0, 0, 0);
    showScoreButton_ = new QCheckBox(text("Preferences_ShowScore"));
    shareAnalyticsButton_ = new QCheckBox(text("Preferences_ShareAnalytics"));
    layout->addWidget(automaticUpdatesButton_);
    layout->addWidget(automaticUpdatesReason_);
    for (QCheckBox* box : {showScoreButton_, shareAnalyticsButton_})
        layout->addWidget(box);
    layout->addStretch(1);
    // The boxes are connected before the first refresh(), which therefore has to block their
    // signals itself. With pageView_ as context the connections end with the page.
    QObject::connect(automaticUpdatesButton_, &QCheckBox::toggled, pageView_,
                     [this](bool on) { bindings_.setAutomaticUpdates(on); });
    QObject::connect(showScoreButton_, &QCheckBox::toggled, pageView_, [this](bool on) { bindings_.setShowScore(on); });
    QObject::connect(shareAnalyticsButton_, &QCheckBox::toggled, pageView_,
                     [this](bool on) { bindings_.setShareAnalytics(on); });
    // Must come before measuring: a hidden reason label takes no room in the size hint, so the
    // page is taller when there is no feed. The width is at least 480, more if a translation needs
    // it.
    refresh();
    initialSize_ = QSize(std::max(480, pageView_->sizeHint().width()), pageView_->sizeHint().height());
    pageView_->resize(initialSize_);
}

GeneralPreferencePageController::~GeneralPreferencePageController()
{
    delete pageView_.data();
}

void GeneralPreferencePageController::refresh()
{
    // Without the blockers setChecked would emit toggled and write back what was just read. Worse,
    // with no feed the box is forced off, and that false would replace the user's stored choice.
    const QSignalBlocker a(automaticUpdatesButton_), b(showScoreButton_), c(shareAnalyticsButton_);
    // A missing hasUpdateFeed function counts as having a feed, so the box stays usable.
    const bool hasFeed = !bindings_.hasUpdateFeed || bindings_.hasUpdateFeed();
    automaticUpdatesButton_->setChecked(hasFeed && bindings_.automaticUpdates());
    automaticUpdatesButton_->setEnabled(hasFeed);
    automaticUpdatesButton_->setToolTip(hasFeed ? QString() : automaticUpdatesReason_->text());
    automaticUpdatesReason_->setHidden(hasFeed);
    showScoreButton_->setChecked(bindings_.showScore());
    shareAnalyticsButton_->setChecked(bindings_.shareAnalytics());
}

QString GeneralPreferencePageController::tabTitle() const
{
    return text("Preferences_General");
}

QIcon GeneralPreferencePageController::tabIcon() const
{
    // With no skin image the tab gets an empty icon instead of a null dereference.
    if (!SkinGeneralPreferencesIcon)
        return {};
    QImage image(QSize(64, 64), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SkinGeneralPreferencesIcon->draw(painter, QRectF(0, 0, 64, 64));
    // Ends painting before the image is read for the pixmap.
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace qv
