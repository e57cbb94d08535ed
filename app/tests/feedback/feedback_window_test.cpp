// The feedback window: what may be sent, when the profile tool runs, how a
// failed send comes back, and the window's return after a restart.

#include "app/WindowRestoration.h"
#include "app/feedback/DFFeedbackWindowController.h"
#include "app/feedback/DFValidation.h"
#include "app/feedback/FeedbackController.h"
#include "app/tests/support/FakeProfileTool.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeHttpServer.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

namespace qv {
namespace {

using test::FakeHttpReply;
using test::FakeHttpServer;
using test::runUntil;
using Window = DFFeedbackWindowController;

TEST(FeedbackValidation, BlankTextsAndEmailAddresses)
{
    // White space is blank in any mixture, but the no-break space in the last row counts as text.
    // One word among blanks is enough to make a text worth sending.
    struct {
        const char* text;
        bool blank;
    } texts[] = {{"", true}, {"  \n\t\r\n ", true}, {"\n  word\n", false}, {"line one\nline two", false}, {"\u00a0", false}};
    for (const auto& c : texts)
        EXPECT_EQ(DFStringIsBlank(QString::fromUtf8(c.text)), c.blank) << c.text;

    // The domain needs a dot, no part of it may start with a hyphen, and its last part needs more
    // than one character. Letters outside ASCII are accepted on both sides of the @.
    struct {
        const char* address;
        bool valid;
    } addresses[] = {
        {"a@b.cd", true},          {"First.Last+tag@Example.ORG", true}, {"jos\u00e9@caf\u00e9.fr", true},
        {"user@localhost", false}, {"user@-example.org", false},         {"user@example.c", false},
        {"", false},               {"no at sign", false},                {"two@@example.org", false},
        {"a b@example.org", false},
    };
    for (const auto& c : addresses)
        EXPECT_EQ(DFIsValidEmailAddress(QString::fromUtf8(c.address)), c.valid) << c.address;
}

struct FeedbackFixture {
    // With firstPostFails the server answers 500 to the first post and 200 to the second, which
    // lets one test go through failure and retry.
    explicit FeedbackFixture(bool firstPostFails = false)
    {
        test::ensureApplication();
        EXPECT_TRUE(server.listen());
        QList<FakeHttpReply> replies{FakeHttpReply::text(200, "ok")};
        if (firstPostFails)
            replies.prepend(FakeHttpReply::text(500, "no"));
        server.route("POST", "/feedback", replies);
        // Has to follow listen, as the server's address is needed here, and to come before the
        // first use of the window.
        Window::initializeWithFeedbackUrl(server.url("/feedback"), DFSystemProfileFetcher::kApplicationDataTypes);
        // The script reads its delay from the environment it inherits, so a test can slow the tool
        // down without writing another script. Unset means no delay.
        toolPath = test::writeFakeProfileTool(tools.path(), "sleep \"${QV_FAKE_TOOL_DELAY:-0}\"\necho 'Hardware: fine'\n");
    }
    ~FeedbackFixture()
    {
        // Asking first matters, because singleton() would create a window just to dismiss it.
        if (Window::hasSingleton())
            Window::singleton().dismiss();
        // Lets the event loop deal with what the dismissal has left pending while the server and
        // the settings still exist; members are destroyed after this body.
        runUntil([] { return false; }, 10);
    }
    // Gives the shared window a fake tool, a fixed answer for the alternate key and a list in
    // place of alert boxes, so that nothing depends on the keyboard or waits for a click. The
    // presenter captures the fixture, which must therefore outlive the window; the destructor sees
    // to that.
    Window& window(bool alternate = false)
    {
        Window& controller = Window::singleton();
        controller.setToolPath(toolPath);
        controller.setAlternateKeyQuery([alternate] { return alternate; });
        controller.setAlertPresenter([this](const QString& title, const QString& text) { alerts << title + "|" + text; });
        return controller;
    }
    QStringList toolArguments() const { return test::fakeProfileToolArguments(tools.path()); }

    test::ScopedEnglishTexts texts;
    test::ScopedCloudTestSettings settings;
    QTemporaryDir tools;
    QString toolPath;
    FakeHttpServer server;
    QStringList alerts;
};

TEST(FeedbackWindow, AQuestionNeverRunsTheProfileToolAndSendsWhatWasWritten)
{
    FeedbackFixture fixture(true);
    Window& window = fixture.window();
    window.setDefaultUserEmail("ada@example.org");
    window.showGeneralQuestion();
    EXPECT_FALSE(window.isSystemProfileSectionShown());
    EXPECT_FALSE(window.isSendEnabled());
    window.setMessage("  \n ");
    EXPECT_FALSE(window.isSendEnabled());
    window.setMessage("How do I scan a second disk?");
    EXPECT_TRUE(window.isSendEnabled());
    test::saveScreenshot(window.window()->grab().toImage(), "feedback-general.png");

    // An invalid address stops the send and bounces the warning.
    window.setEmailText("ada@localhost");
    window.sendReport();
    EXPECT_TRUE(window.isEmailWarningShown());
    EXPECT_EQ(window.progressMode(), Window::Idle);
    // A post sent in spite of the warning would reach the server in this time.
    runUntil([] { return false; }, 50);
    EXPECT_TRUE(fixture.server.requests().isEmpty());

    // The first post fails: the alert, Send back, idle again; the second goes.
    window.setEmailText(" ada@example.org\n");
    window.sendReport();
    // A question needs no profile, so the window goes straight to sending.
    EXPECT_EQ(window.progressMode(), Window::Sending);
    ASSERT_TRUE(runUntil([&] { return fixture.alerts.size() == 1; }));
    EXPECT_TRUE(fixture.alerts[0].contains("500"));
    EXPECT_TRUE(window.isSendEnabled());
    EXPECT_EQ(window.progressMode(), Window::Idle);
    window.sendReport();
    // A successful send closes the window, which is how the test learns of it. The reference is
    // not to be used from here on, so the checks read the server, the settings and the fixture.
    ASSERT_TRUE(runUntil([] { return !Window::hasSingleton(); }));
    ASSERT_EQ(fixture.server.requests().size(), 2);
    const QByteArray body = fixture.server.requests()[1].body;
    EXPECT_TRUE(body.contains("General Question"));
    EXPECT_TRUE(body.contains("How do I scan a second disk?"));
    EXPECT_TRUE(body.contains("\r\n\r\nada@example.org\r\n"));
    EXPECT_TRUE(body.contains("<system profile suppressed>"));
    EXPECT_EQ(QSettings().value(Window::kEmailAddressKey).toString(), "ada@example.org");
    // This single entry is what the helper returns when the script has left no record of a run.
    EXPECT_EQ(fixture.toolArguments(), QStringList{"(not run)"});
}

TEST(FeedbackWindow, ABugReportCarriesTheProfileAndAltCollectsEveryType)
{
    for (const bool alternate : {false, true}) {
        // Each pass gets a new server, tool folder and window, so the counts below belong to that
        // pass alone.
        FeedbackFixture fixture;
        Window& window = fixture.window(alternate);
        FeedbackController::singleton().reportBug("Scanning /data failed: permission denied");
        // The report opens the window that was prepared above, so its fake tool and key query are
        // in force.
        EXPECT_EQ(&Window::singleton(), &window);
        EXPECT_EQ(window.feedbackType(), Window::BugReport);
        EXPECT_EQ(window.message(), "Scanning /data failed: permission denied");
        EXPECT_TRUE(window.isSystemProfileSectionShown());
        // The email is left out so that the send does not depend on an address; the form then
        // carries the marker instead.
        window.setIncludeEmail(false);
        window.sendReport();
        ASSERT_TRUE(runUntil([] { return !Window::hasSingleton(); }));
        // Normally eight type names and the two detail arguments make ten. With the alternate key
        // no type is named, which leaves two and asks the tool for everything.
        EXPECT_EQ(fixture.toolArguments().size(), alternate ? 2 : 10);
        ASSERT_EQ(fixture.server.requests().size(), 1);
        const QByteArray body = fixture.server.requests()[0].body;
        EXPECT_TRUE(body.contains("Bug Report"));
        EXPECT_TRUE(body.contains("Hardware: fine"));
        EXPECT_TRUE(body.contains("<email suppressed>"));
    }
}

TEST(FeedbackWindow, ClosingCancelsTheFetchAndTheSend)
{
    FeedbackFixture fixture;
    // Must be set before the window is shown, because the tool is started then and inherits the
    // environment as it is at that moment.
    qputenv("QV_FAKE_TOOL_DELAY", "30");
    Window& window = fixture.window();
    window.showFeatureRequest();
    window.setMessage("Please add a dark theme");
    // The script records its arguments before it sleeps, so ten of them show that the tool is
    // running and has not finished.
    ASSERT_TRUE(runUntil([&] { return fixture.toolArguments().size() == 10; }));
    EXPECT_EQ(window.progressMode(), Window::FetchingProfile);
    window.setIncludeEmail(false);
    // Sending during the fetch changes the mode at once, although the post waits for the profile.
    // Closing now has to stop both.
    window.sendReport();
    EXPECT_EQ(window.progressMode(), Window::Sending);
    test::saveScreenshot(window.window()->grab().toImage(), "feedback-bug.png");
    window.window()->close();
    // Later tests in the same process would otherwise start their tools with the delay.
    qunsetenv("QV_FAKE_TOOL_DELAY");
    EXPECT_FALSE(Window::hasSingleton());
    // Leaves time for a post that closing had failed to stop.
    runUntil([] { return false; }, 200);
    EXPECT_TRUE(fixture.server.requests().isEmpty());
}

TEST(FeedbackWindow, AnOpenWindowComesBackAfterARestart)
{
    FeedbackFixture fixture;
    FeedbackController::initializeComponents();
    // Set again after initializeComponents so that the window uses the loopback server whatever
    // that call has set up.
    Window::initializeWithFeedbackUrl(fixture.server.url("/feedback"), DFSystemProfileFetcher::kApplicationDataTypes);
    Window& window = fixture.window();
    window.showFeatureRequest();
    window.setMessage("Keep this text");
    window.setEmailText("ada@example.org");
    // The profile is included unless switched off, so a false value after the restart can only
    // come from the saved state.
    window.setIncludeSystemProfile(false);
    // Saving comes before the dismissal, since a window that is already gone would not be among
    // the open ones.
    WindowRestoration::saveOpenWindows();
    window.dismiss();
    runUntil([] { return false; }, 10);
    ASSERT_FALSE(Window::hasSingleton());

    WindowRestoration::restoreWindows();
    ASSERT_TRUE(Window::hasSingleton());
    // This is a new window; the earlier reference ended with the dismissal. Message, type, address
    // and profile choice must all have come through the saved state.
    Window& restored = Window::singleton();
    EXPECT_TRUE(restored.window()->isVisible());
    EXPECT_EQ(restored.feedbackType(), Window::FeatureRequest);
    EXPECT_EQ(restored.message(), "Keep this text");
    EXPECT_EQ(restored.encodeRestorableState().value("DFeedback_EmailAddress").toString(), "ada@example.org");
    EXPECT_FALSE(restored.encodeRestorableState().value("DFeedback_IncludeSystemProfile").toBool());
    // Restored once, then forgotten.
    restored.dismiss();
    WindowRestoration::restoreWindows();
    EXPECT_FALSE(Window::hasSingleton());
}

TEST(FeedbackWindow, TabReachesTheTypeTabsAndTheArrowsChangeTheType)
{
    FeedbackFixture fixture(true);
    Window& window = fixture.window();
    window.showGeneralQuestion();
    QWidget* top = window.window();
    // Key focus needs an active window, otherwise focusWidget() would stay null.
    QApplication::setActiveWindow(top);
    auto* tabs = top->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    const unsigned before = window.feedbackType();
    // From the next control on, Tab comes round to the tabs.
    QWidget* next = tabs->nextInFocusChain();
    // Skips widgets that Tab does not stop at. The chain is a ring, so the walk ends at the tabs
    // again if nothing else takes the focus, which the next check rules out.
    while (next != tabs && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    ASSERT_NE(next, tabs);
    next->setFocus();
    // Thirty presses are the limit, so a focus trap fails the test instead of hanging it. With no
    // focused widget the key goes to the window itself.
    for (int presses = 0; presses < 30 && QApplication::focusWidget() != tabs; ++presses)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : top, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), tabs);
    // A general question starts on the first tab, so one step to the right gives index 1, and the
    // step back must restore the type read before.
    QTest::keyClick(tabs, Qt::Key_Right);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_NE(window.feedbackType(), before);
    QTest::keyClick(tabs, Qt::Key_Left);
    EXPECT_EQ(window.feedbackType(), before);
}

} // namespace
} // namespace qv
