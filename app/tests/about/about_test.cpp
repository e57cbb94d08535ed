// The about window and its credits: the markup, links under the pointer while
// the text drifts, the score's lines and button, the turning rings.

#include "app/about/ABAboutView.h"
#include "app/about/AboutWindowController.h"
#include "app/about/CRCreditsView.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/layers/MediaClock.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/BackgroundView.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/skin/Skins.h"
#include "uikit/tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cmath>

#include "app/AppInfo.h"

namespace qv {
namespace {

struct AboutFixture {
    AboutFixture()
    {
        test::ensureApplication();
        DialogSkinInitialize(260.0);
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
    }
    ~AboutFixture() { AboutWindowController::resetSingleton(); }
    test::ScopedEnglishTexts texts;
    test::ScopedCloudTestSettings settings;
    QTemporaryDir data;
    ManualClockScope clock{1.0};
};

struct Clicks final : CRCreditsViewDelegate {
    void creditsViewUserDidClickHyperlink(CRCreditsView*, const QString& url) override { urls << url; }
    QStringList urls;
};

TEST(Credits, MarkupRecordsAndTheirLinks)
{
    AboutFixture fixture;
    CRCreditsView view;
    view.resize(300, 200);
    view.show();
    view.setStyles(CRCreditsViewStylesShared());
    {
        test::ScopedLogCapture log;
        view.loadCreditsFromMarkupString("<other><header>x</header></other>");
        EXPECT_TRUE(view.records().empty());
        EXPECT_FALSE(log.text().contains("credits xml parsing error"));
        view.loadCreditsFromMarkupString("<credits><header>unclosed</credits>");
        EXPECT_TRUE(log.text().contains("credits xml parsing error"));
    }
    view.loadCreditsFromMarkupString(
        "<credits><HEADER>Team</HEADER><Spacer/>"
        "<twocol><col>a</col><col>b</col><col>c</col></twocol>"
        "<twocol>around <col>left</col> text <col>right</col></twocol>"
        "<onecol>Made with <a href=\"https://www.qt.io\">Qt&nbsp;6</a> &amp; care</onecol>"
        "<unknown/></credits>");
    ASSERT_EQ(view.records().size(), 4u);
    // Only the two columns of a row, whatever stands around them.
    const auto columns = view.records()[2]->textBlocks();
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0]->text(), "left");
    EXPECT_EQ(columns[1]->text(), "right");
    // "&nbsp;" keeps "Qt 6" together; "&amp;" is the parser's; the link's
    // range starts after the text before it.
    const CRTextBlock* made = view.records()[3]->textBlocks()[0];
    EXPECT_EQ(made->text(), QStringLiteral("Made with Qt\u00A06 & care"));
    ASSERT_EQ(made->hyperlinks().size(), 1u);
    EXPECT_EQ(made->hyperlinks()[0].start, 10);
    EXPECT_EQ(made->hyperlinks()[0].length, 4);
    EXPECT_EQ(made->hyperlinks()[0].url, "https://www.qt.io");
    // The link after plain text: its range starts after "Made with ".
    view.hitTestHyperlinkAtViewPoint(QPointF(-10, -10));
    EXPECT_EQ(view.hotHyperlink(), nullptr);

    // Loaded twice, shown twice.
    const size_t before = view.records().size();
    view.loadCreditsFromMarkupString("<credits><spacer/></credits>");
    EXPECT_EQ(view.records().size(), before + 1);
    EXPECT_EQ(AboutWindowController::substituteLocalizableCredits("[%(About_Code)$@|%(No_Such_Key)$@]"),
              "[Code|No_Such_Key]");
    // Inserted text is not scanned again.
    EXPECT_EQ(AboutWindowController::substituteLocalizableCredits("%(%(About_Code)$@)$@"), "%(About_Code)$@");
}

TEST(Credits, NameOnlyWhatExists)
{
    test::ScopedEnglishTexts texts;
    const QString credits =
        AboutWindowController::substituteLocalizableCredits(AboutWindowController::creditsMarkup(2026));
    EXPECT_FALSE(credits.contains(QStringLiteral("About_"))) << "every heading is in the texts";
    EXPECT_TRUE(credits.contains(QStringLiteral("Components")));
    // There are no translations and no web site to credit.
    for (const char* claim : {"Translators", "Deutsch", "Français", "Español", "Web Site", "Sound"})
        EXPECT_FALSE(credits.contains(QString::fromUtf8(claim))) << claim;
}

TEST(Credits, ALinkLightsUpUnderAStillPointerWhileTheTextDrifts)
{
    AboutFixture fixture;
    CRCreditsView view;
    view.resize(320, 240);
    view.show();
    view.setStyles(CRCreditsViewStylesShared());
    Clicks clicks;
    view.setDelegate(&clicks);
    view.loadCreditsFromMarkupString(
        "<credits><onecol>See <a href=\"https://quorvanta.example\">our&nbsp;site</a></onecol></credits>");
    const double textHeight = view.textLayer()->bounds().height();
    ASSERT_GT(textHeight, 5.0);
    view.startAnimation();
    // The text starts below the view and rises; find where the link passes
    // a fixed point near the middle.
    const QPointF still(160, 120);
    bool lit = false;
    for (int frame = 0; frame < 2000 && !lit; ++frame) {
        MediaClock::advance(1.0 / 60.0);
        view.hitTestHyperlinkAtViewPoint(still);
        lit = view.hotHyperlink() != nullptr;
    }
    ASSERT_TRUE(lit);
    EXPECT_TRUE(view.isHyperlinkCursorSet());
    QMouseEvent press(QEvent::MouseButtonPress, still, view.mapToGlobal(still), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    EXPECT_EQ(clicks.urls, QStringList{"https://quorvanta.example"});
    // Leaving the view clears the highlight and gives the cursor back.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(view.hotHyperlink(), nullptr);
    EXPECT_FALSE(view.isHyperlinkCursorSet());
}

TEST(AboutWindow, ScoreLinesShareButtonAndTurningRings)
{
    AboutFixture fixture;
    AboutWindowController& about = AboutWindowController::singleton();
    ABAboutView* view = about.aboutView();
    EXPECT_FALSE(view->isShareButtonVisible());
    EXPECT_EQ(view->statLines(), (QStringList{"Nothing recovered yet.", "Your first deletion starts the count."}));
    AboutWindowController::show();
    EXPECT_TRUE(about.creditsView()->isAnimating());
    MediaClock::advance(0.5);
    test::saveScreenshot(about.window()->grab().toImage(), "about-0.png");

    app::ScoreManager::singleton().deletionDidCompleteRecoveringBytes(12'345'678'901ull, 1000, false);
    EXPECT_TRUE(view->isShareButtonVisible());
    ASSERT_EQ(view->statLines().size(), 1);
    EXPECT_TRUE(view->statLines()[0].startsWith("recovered since "));
    // Far enough for the credits to have risen into view.
    MediaClock::advance(std::max(2.0, 200.0 / CRCreditsViewStylesShared()->driftSpeed()));
    test::saveScreenshot(about.window()->grab().toImage(), "about-score.png");
    test::saveScreenshot(about.creditsView()->grab().toImage(), "credits.png");

    // Version line: the version alone (no edition).
    EXPECT_EQ(AboutWindowController::formatAppVersionString(), QString::fromStdString(AppInfo::versionPublic()));

    // Rings turn in their period's direction; 0 stands still.
    auto styles = std::make_shared<ABAnimatedIconStyles>();
    styles->setBackgroundImage(ABAboutViewStylesShared()->animatedIcon()->backgroundImage());
    const QVariantList rings = ABAboutViewStylesShared()->animatedIcon()->backgroundRingMaskImages();
    ASSERT_GE(rings.size(), 3);
    styles->setBackgroundRingMaskImages(rings.mid(0, 3));
    styles->setBackgroundRingAnimationDurations({4.0, -4.0, 0.0});
    ABAnimatedIcon icon;
    icon.setStyles(styles);
    icon.startAnimation();
    MediaClock::advance(1.0);
    auto angle = [](const LayerPtr& ring) {
        const QTransform t = ring->presentation().transform;
        return std::atan2(t.m12(), t.m11());
    };
    EXPECT_NEAR(angle(icon.backgroundRings()[0]), M_PI / 2.0, 0.05);
    EXPECT_NEAR(angle(icon.backgroundRings()[1]), -M_PI / 2.0, 0.05);
    EXPECT_NEAR(angle(icon.backgroundRings()[2]), 0.0, 1e-9);
    icon.stopAnimation();
    EXPECT_NEAR(angle(icon.backgroundRings()[0]), 0.0, 1e-9);

    // Only web and mail links open.
    QList<QUrl> opened;
    about.setURLOpener([&](const QUrl& url) { return opened << url, true; });
    about.creditsViewUserDidClickHyperlink(nullptr, "https://www.qt.io");
    about.creditsViewUserDidClickHyperlink(nullptr, "file:///etc/passwd");
    about.creditsViewUserDidClickHyperlink(nullptr, "not a url at all ::");
    EXPECT_EQ(opened.size(), 1);
}

// The window lies on the drawn background in the skin's colour; a press that
// nothing in it takes moves the window, a click on the link does not.
TEST(AboutWindow, LiesOnTheBackgroundViewThatMovesTheWindow)
{
    AboutFixture fixture;
    AboutWindowController& about = AboutWindowController::singleton();
    BackgroundView* background = about.backgroundView();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(static_cast<QWidget*>(background), about.window());
    EXPECT_EQ(background->backgroundColor(), CommonStylesShared()->backgroundColor());
    EXPECT_TRUE(background->isOpaque());
    EXPECT_TRUE(background->mouseDownCanMoveWindow());
    AboutWindowController::show();
    MediaClock::advance(0.5);

    auto press = [&](QWidget* target, QPoint at) {
        QMouseEvent down(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(target, &up);
    };
    // An empty corner of the about view: it leaves the press to the window.
    press(about.aboutView(), QPoint(3, about.aboutView()->height() - 3));
    EXPECT_TRUE(background->didAskToMoveWindow());
    press(background, QPoint(1, 1));
    EXPECT_TRUE(background->didAskToMoveWindow());
    background->setMouseDownCanMoveWindow(false);
    press(background, QPoint(1, 1));
    EXPECT_FALSE(background->didAskToMoveWindow());
}

} // namespace
} // namespace qv
