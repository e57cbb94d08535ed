// The score: when the congratulation shows, how a streak adds up, what the
// score file holds, and what a share opens.

#include "app/score/ScopeBarScoreHost.h"
#include "app/score/ScoreManager.h"
#include "app/score/ScoreSocialMenu.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/styles/Command.h"
#include "window/ScopeBar.h"
#include "uikit/skin/DialogSkin.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace qv::app {
namespace {

// Each test drives a ScoreManager with made-up deletions and looks at what comes out: messages at
// a recording host, the stored record, the URLs handed to an opener, or a real scope bar. A
// ScoreFixture comes first in every test, because it points XDG_DATA_HOME at a temporary folder
// before a manager is used. Sizes are decimal (GB) or binary (GiB) to match the base, 1000 or
// 1024, passed with each deletion.
constexpr uint64_t GB = 1000ull * 1000 * 1000;
constexpr uint64_t GiB = 1024ull * 1024 * 1024;

// Stands in for the window's bar: it draws nothing and keeps each message in order, so a message
// updated while the bar shows counts as another entry. Only the latest close command is kept.
struct Bars final : ScoreScopeBarHost {
    void slideInScopeBar(QObject*, bool, const QString& message, const QString&, QMenu*,
                         std::shared_ptr<Command> close) override
    {
        shown << message;
        closeCommand = std::move(close);
    }
    void slideOutScopeBar(QObject*, bool) override { ++hidden; }
    QStringList shown;
    int hidden = 0;
    std::shared_ptr<Command> closeCommand;
};

struct ScoreFixture {
    ScoreFixture()
    {
        // The members are already constructed when this body runs, so the temporary folder has its
        // path by the time the variable is set.
        test::ensureApplication();
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
    }
    test::ScopedEnglishTexts texts;
    test::ScopedCloudTestSettings settings;
    QTemporaryDir data;
    QObject bar;
    Bars host;
};

TEST(Score, CongratulatesFromFiveGigabytesAndAddsUpAStreakWhileShown)
{
    ScoreFixture fixture;
    ScoreManager score;
    score.addScopeBar(&fixture.bar, &fixture.host);
    score.deletionDidCompleteRecoveringBytes(4 * GB, 1000, false);
    // Had this been added to the 4 GB before it, 6 GB would have passed the threshold and shown a
    // message; the empty list proves the streak restarted.
    score.deletionDidCompleteRecoveringBytes(2 * GB, 1000, false); // not showing: a new streak
    EXPECT_TRUE(fixture.host.shown.isEmpty());
    EXPECT_EQ(score.recoveredBytes(), 2 * GB);
    score.deletionDidCompleteRecoveringBytes(6 * GB, 1000, false);
    ASSERT_EQ(fixture.host.shown.size(), 1);
    EXPECT_EQ(fixture.host.shown[0], "Well done: you recovered 6 GB of disk space.");
    // One gigabyte is far below the threshold, but the bar is showing, so it joins the streak: 6 +
    // 1 = 7, with a second message.
    score.deletionDidCompleteRecoveringBytes(1 * GB, 1000, false);
    EXPECT_EQ(score.recoveredBytes(), 7 * GB);
    ASSERT_EQ(fixture.host.shown.size(), 2);
    EXPECT_EQ(fixture.host.shown[1], "Well done: you recovered 7 GB of disk space.");
    // The total ignores streak restarts: 4 + 2 + 6 + 1 = 13.
    EXPECT_EQ(score.totalRecoveredBytes(), 13 * GB);
    EXPECT_EQ(score.firstDate(), QDate::currentDate());

    // The close command slides the bar out; the next deletion starts afresh.
    ASSERT_TRUE(fixture.host.closeCommand);
    fixture.host.closeCommand->executeWithSender(nullptr, false);
    EXPECT_FALSE(score.isScopeBarShowing());
    EXPECT_GE(fixture.host.hidden, 1);

    // Base 1024: 5 GiB is the threshold.
    score.deletionDidCompleteRecoveringBytes(5 * GiB - 1, 1024, false);
    EXPECT_EQ(fixture.host.shown.size(), 2);
    score.deletionDidCompleteRecoveringBytes(5 * GiB, 1024, false);
    EXPECT_EQ(fixture.host.shown.size(), 3);

    // Disabled: nothing more this run.
    score.disableScopeBar();
    score.deletionDidCompleteRecoveringBytes(50 * GB, 1000, false);
    EXPECT_EQ(fixture.host.shown.size(), 3);
}

TEST(Score, TheScoreFileRoundTripsAndRefusesOtherLengths)
{
    ScoreFixture fixture;
    {
        // The inner scope destroys this manager before the file is read, so the checks below rely
        // on what was stored, not on its memory.
        ScoreManager score;
        score.deletionDidCompleteRecoveringBytes(3 * GB, 1000, false);
    }
    const QString path = ScoreManager::provideScorePath(false);
    ASSERT_TRUE(QFile::exists(path));
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray contents = file.readAll();
        EXPECT_TRUE(contents.contains("<key>ScoreManager_score</key>"));
    }
    ScoreManager reloaded;
    EXPECT_EQ(reloaded.recoveredBytes(), 3 * GB);
    EXPECT_EQ(reloaded.totalRecoveredBytes(), 3 * GB);
    EXPECT_EQ(reloaded.firstDate(), QDate::currentDate());

    uint64_t recovered = 0, total = 0;
    QDate date;
    const QByteArray twenty = ScoreManager::encodeRecord(1, 2, QDate(2024, 2, 29));
    ASSERT_TRUE(ScoreManager::decodeRecord(twenty, recovered, total, date));
    EXPECT_EQ(date, QDate(2024, 2, 29));
    // The cut is made on the decoded bytes, then encoded again, so the text stays valid Base64 and
    // only the record's length is wrong.
    const QByteArray nineteen = QByteArray::fromBase64(twenty).left(19).toBase64();
    EXPECT_FALSE(ScoreManager::decodeRecord(nineteen, recovered, total, date));

    // A wrongly sized value in the file leaves the counts at zero.
    QFile::remove(path);
    QSettings().setValue(ScoreManager::kScoreKey, QString::fromLatin1(nineteen));
    ScoreManager empty;
    EXPECT_EQ(empty.totalRecoveredBytes(), 0u);
    EXPECT_FALSE(empty.firstDate().isValid());
}

TEST(Score, SharingEscapesTheWholeTextAndTheMenuSharesTheTotal)
{
    ScoreFixture fixture;
    // The menu below is given no manager, and its share reaches the opener set on this shared one.
    ScoreManager& score = ScoreManager::singleton();
    QList<QUrl> opened;
    // The comma expression records the URL and returns true, so no browser is started.
    score.setURLOpener([&](const QUrl& url) { return opened << url, true; });
    // Unescaped, the & would end the text parameter, the # would start a fragment and the % could
    // be read as an escape.
    score.shareMessage("50% off #disk & more", ScoreManager::X);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].host(), "x.com");
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("text", QUrl::FullyDecoded), "50% off #disk & more");
    EXPECT_EQ(opened[0].fragment(), QString());

    // A tiny total still shares; the about menu's items carry the total flag.
    score.deletionDidCompleteRecoveringBytes(10, 1000, false);
    QMenu menu;
    ScoreSocialMenu social(&menu, true, 1000);
    social.share(social.threadsItem());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].host(), "www.threads.net");
    EXPECT_TRUE(QUrlQuery(opened[1]).queryItemValue("text", QUrl::FullyDecoded).contains("I have recovered"));
    // Changing the base must also refresh the flags stored in the existing menu items, which the
    // next check reads back.
    social.setMathBase(1024);
    EXPECT_EQ(social.xItem()->data().toULongLong(), ScoreSocialMenu::flags(true, 1024, ScoreManager::X));
}

TEST(Score, TheWindowsScoreBarSlidesInAndOut)
{
    ScoreFixture fixture;
    DialogSkinInitialize(260.0);
    ScopeBarHostView host;
    host.resize(600, 80);
    host.show();
    auto bar = host.createScopeBar();
    host.addScopeBar(bar);
    ScoreManager score;
    QObject owner;
    auto* adapter = new ScopeBarScoreHost(host, *bar, &owner);
    // The adapter is passed twice because it is both the object that identifies the bar and the
    // host that receives the slide calls. Registering it shows nothing yet.
    score.addScopeBar(adapter, adapter);
    EXPECT_EQ(host.changer().topmostScopeBar(), nullptr);
    score.deletionDidCompleteRecoveringBytes(6 * GB, 1000, false);
    EXPECT_EQ(host.changer().topmostScopeBar(), bar.get());
    score.dismissScopeBar();
    EXPECT_EQ(host.changer().topmostScopeBar(), nullptr);
}

} // namespace
} // namespace qv::app
