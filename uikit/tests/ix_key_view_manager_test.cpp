/*
 * Drives a layer host inside a real window with fake key views and checks which view the host's
 * manager selects, in what order, and when the focus passes back to Qt. A test first builds the
 * window, then registers views, and then sends focus changes and key presses to the host or calls
 * the manager directly. The fake views append their focus calls to one shared log, so order can be
 * compared as well as outcome. Tests that need Qt's focus activate the window before asking for
 * it.
 */
#include "uikit/controls/IXDefaultKeyView.h"
#include "uikit/controls/IXKeyEvent.h"
#include "uikit/controls/IXKeyViewManager.h"
#include "uikit/controls/IXLayerHostView.h"
#include "uikit/controls/Keyboard.h"
#include "uikit/tests/support/HostTesting.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::Log;
using test::RecordingKeyView;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Turns views into names that a matcher can compare. A view that is not one of the recording
// fakes, such as the host's own default key view, fails the cast and reads as "default".
std::vector<std::string> names(const std::vector<IXKeyViewProtocol*>& views)
{
    std::vector<std::string> result;
    for (auto* view : views) {
        auto* recording = dynamic_cast<RecordingKeyView*>(view);
        result.push_back(recording ? recording->name() : "default");
    }
    return result;
}

// A window holding a host, optionally with a line edit before it.
class KeyViewManagerTest : public ::testing::Test {
protected:
    // Has to run before addView() or manager(), since `host` is null until then. The line edit is
    // created before the host, so it also comes before it in Qt's focus chain.
    void build(bool withEdit)
    {
        auto* layout = new QVBoxLayout(&window);
        if (withEdit) {
            edit = new QLineEdit(&window);
            layout->addWidget(edit);
        }
        host = new IXLayerHostView(&window);
        host->setMinimumSize(300, 200);
        layout->addWidget(host);
    }

    // The reference stays good when `views` grows, because the vector moves the owning pointers
    // and not the views. The layer joins the root first, so the view is already in the host's tree
    // when the manager learns of it.
    RecordingKeyView& addView(const std::string& name, const QRectF& frame, int64_t level = 0)
    {
        views.push_back(std::make_unique<RecordingKeyView>(name, log, frame, level));
        host->rootLayer()->addSublayer(views.back()->layerPtr());
        manager().addKeyView(views.back().get());
        return *views.back();
    }

    IXKeyViewManager& manager() { return host->keyViewManager(); }
    std::vector<std::string> loop() { return names(manager().calculateCurrentKeyViewLoop()); }
    IXKeyViewProtocol* selected() { return manager().selectedKeyView(); }

    test::ScopedHostTestSettings settings;
    Log log;
    QWidget window;
    QLineEdit* edit = nullptr;
    IXLayerHostView* host = nullptr;
    // Declared last and so destroyed first: the views go while the host, owned by `window`, and
    // the log still exist.
    std::vector<std::unique_ptr<RecordingKeyView>> views;
};

TEST_F(KeyViewManagerTest, TheLoopReadsRowByRowWithLowerFocusLevelsFirst)
{
    build(false);
    // Overlapping by one point: one row, by x.
    addView("right", {100, 0, 50, 20});
    addView("left", {0, 19, 50, 20});
    // Merely touching the row above: the next row.
    addView("below", {0, 39, 50, 20});
    // A lower level comes first wherever it lies.
    addView("first group", {200, 150, 50, 20}, -1);
    // "left" starts at y 19, above the bottom edge of "right" at 20, so both form a row and x
    // decides. "below" starts at 39, exactly where "left" ends, which is no overlap.
    EXPECT_THAT(loop(), ElementsAre("first group", "left", "right", "below"));

    host->setNeedsDefaultKeyView(true);
    EXPECT_THAT(loop(), ElementsAre("first group", "default", "left", "right", "below"))
        << "the default key view leads its level";
}

TEST_F(KeyViewManagerTest, HiddenAndDisabledViewsAreLeftOutExceptTheSelectedOne)
{
    build(false);
    auto& a = addView("a", {0, 0, 50, 20});
    auto& b = addView("b", {60, 0, 50, 20});
    auto& c = addView("c", {120, 0, 50, 20});
    b.layerPtr()->setHidden(true);
    c.disabled = true;
    EXPECT_THAT(loop(), ElementsAre("a"));
    // A disabled view can still be selected when asked for directly, and that puts it back into
    // the loop.
    manager().setSelectedKeyView(&c);
    EXPECT_THAT(loop(), ElementsAre("a", "c")) << "Tab must be able to move on from it";
    EXPECT_EQ(manager().nextKeyViewFromView(&a), &c);
    EXPECT_EQ(manager().nextKeyViewFromView(&c), nullptr) << "no wrapping";
    EXPECT_EQ(manager().prevKeyViewFromView(&a), nullptr);
    EXPECT_EQ(manager().nextKeyViewFromView(&b), nullptr) << "not in the loop";
    EXPECT_EQ(manager().nextKeyViewFromView(nullptr), &a);
    EXPECT_EQ(manager().prevKeyViewFromView(nullptr), &c);
}

TEST_F(KeyViewManagerTest, TabOffTheEndHandsQtsFocusToTheNextWidget)
{
    build(true);
    auto& a = addView("a", {0, 0, 50, 20});
    auto& b = addView("b", {60, 0, 50, 20});
    ASSERT_TRUE(test::showAndActivate(window));
    host->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(selected(), &a);
    EXPECT_TRUE(a.focused);
    log.clear();

    EXPECT_TRUE(test::pressKey(*host, Qt::Key_Tab));
    EXPECT_EQ(selected(), &b);
    EXPECT_THAT(log, ElementsAre("a reset", "b focus(animated)"));

    // The line edit can take the focus too, so the second Tab leaves the host at its last view.
    // Qt's focus chain is a ring, and the widget after the host is the line edit again.
    EXPECT_TRUE(host->hasAnotherValidKeyView(false));
    test::pressKey(*host, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edit) << "Qt moved the focus on";
    EXPECT_EQ(selected(), nullptr);
    EXPECT_FALSE(b.focused);

    // Shift+Tab from the line edit enters the host from its end.
    test::pressKey(*edit, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), host);
    EXPECT_EQ(selected(), &b);
    test::pressKey(*host, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(selected(), &a);
}

TEST_F(KeyViewManagerTest, TabOffTheEndWrapsWhenTheHostIsTheWindowsOnlyKeyView)
{
    build(false);
    auto& a = addView("a", {0, 0, 50, 20});
    auto& b = addView("b", {60, 0, 50, 20});
    ASSERT_TRUE(test::showAndActivate(window));
    host->setFocus(Qt::TabFocusReason);
    test::pressKey(*host, Qt::Key_Tab);
    // From b, the last view, with no other widget to go to, the host takes the key itself, keeps
    // Qt's focus and starts again at a.
    EXPECT_TRUE(test::pressKey(*host, Qt::Key_Tab));
    EXPECT_EQ(selected(), &a);
    EXPECT_TRUE(a.focused);
    EXPECT_TRUE(test::pressKey(*host, Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(selected(), &b) << "backwards wraps to the end";
    EXPECT_EQ(QApplication::focusWidget(), host);
}

TEST_F(KeyViewManagerTest, SpacePressesTheFocusedButtonUnlessDisabledOrRefused)
{
    build(false);
    auto& a = addView("a", {0, 0, 50, 20});
    ASSERT_TRUE(test::showAndActivate(window));
    host->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(test::pressKey(*host, Qt::Key_Space));
    EXPECT_EQ(a.presses, 1);

    a.disabled = true;
    EXPECT_FALSE(test::pressKey(*host, Qt::Key_Space));
    a.disabled = false;

    struct Refusing : IXKeyViewLoopDelegate {
        bool keyViewLoopShouldProcessSpaceKey(QWidget*) override { return false; }
        void keyViewLoopTabKeyDidPress(QWidget*) override { ++tabs; }
        int tabs = 0;
    } refusing;
    host->setKeyViewLoopDelegate(&refusing);
    EXPECT_FALSE(test::pressKey(*host, Qt::Key_Space));
    EXPECT_EQ(a.presses, 1);
    test::pressKey(*host, Qt::Key_Tab);
    EXPECT_EQ(refusing.tabs, 1);

    a.button = false;
    // The refusing delegate goes first; left in place it would decline Space by itself, and the
    // check on the button flag would prove nothing.
    host->setKeyViewLoopDelegate(nullptr);
    EXPECT_FALSE(test::pressKey(*host, Qt::Key_Space)) << "not a button";
}

TEST_F(KeyViewManagerTest, WithoutFullKeyboardAccessButtonsTakeNoFocusAndTabPassesTheHostBy)
{
    settings.setKeyboardUIMode(0);
    EXPECT_FALSE(Keyboard::isFullKeyboardAccessEnabled());
    build(true);
    // Created and laid out after the host, so the focus chain runs line edit, host, `after`, and
    // Tab has somewhere to land once it skips a host without a focus policy.
    auto* after = new QLineEdit(&window);
    window.layout()->addWidget(after);
    addView("a", {0, 0, 50, 20});
    EXPECT_FALSE(manager().acceptsFirstResponder());
    EXPECT_EQ(host->focusPolicy(), Qt::NoFocus);
    ASSERT_TRUE(test::showAndActivate(window));
    edit->setFocus(Qt::TabFocusReason);
    test::pressKey(*edit, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);

    auto& input = addView("input", {0, 30, 50, 20});
    input.input = true;
    // The input flag changed after the view was registered, so the manager is asked to look again
    // before the loop and the host's focus policy are read.
    manager().recalculateKeyViewLoop();
    EXPECT_THAT(loop(), ElementsAre("input")) << "inputs take the focus anyway";
    EXPECT_NE(host->focusPolicy(), Qt::NoFocus);

    settings.setKeyboardUIMode(2);
    EXPECT_TRUE(Keyboard::isFullKeyboardAccessEnabled());
}

TEST_F(KeyViewManagerTest, DisablingTheManagerMovesTheFocusOutOfTheHost)
{
    build(true);
    auto& a = addView("a", {0, 0, 50, 20});
    ASSERT_TRUE(test::showAndActivate(window));
    host->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(selected(), &a);
    host->setKeyboardFocusDisabled(true);
    EXPECT_EQ(selected(), nullptr);
    EXPECT_FALSE(a.focused);
    EXPECT_NE(QApplication::focusWidget(), host);
    EXPECT_EQ(host->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(test::pressKey(*host, Qt::Key_Space)) << "a disabled manager declines keys";
}

TEST_F(KeyViewManagerTest, TheFocusLookFollowsTheWindowsActivation)
{
    build(true);
    auto& a = addView("a", {0, 0, 50, 20});
    ASSERT_TRUE(test::showAndActivate(window));
    host->setFocus(Qt::TabFocusReason);
    log.clear();
    // Selection and focus look are separate states: losing the window's activation takes the look
    // but keeps the selection, so activation can give the look back to the same view.
    test::deactivate(window);
    EXPECT_FALSE(a.focused);
    EXPECT_EQ(selected(), &a) << "the selection survives";
    ASSERT_TRUE(test::showAndActivate(window));
    EXPECT_TRUE(a.focused);
    EXPECT_THAT(log, ElementsAre("a reset", "a focus")) << "back without animation";
}

TEST_F(KeyViewManagerTest, SelectingAndRemovingViews)
{
    build(false);
    auto& a = addView("a", {0, 0, 50, 20});
    auto& b = addView("b", {60, 0, 50, 20});
    struct Counting : IXKeyViewManagerDelegate {
        void keyViewManagerDidChangeSelectedView(IXKeyViewManager&) override { ++changes; }
        int changes = 0;
    } delegate;
    manager().setDelegate(&delegate);
    // The second argument names the view that must be selected at that moment. Nothing is selected
    // yet, so the call does nothing.
    manager().selectKeyView(&b, &a);
    EXPECT_EQ(selected(), nullptr) << "only when the expected view is selected";
    manager().selectKeyView(&a);
    manager().selectKeyView(&b, &a);
    EXPECT_EQ(selected(), &b);
    // Two changes, to a and then to b; the call that was turned down is not counted.
    EXPECT_EQ(delegate.changes, 2);
    log.clear();
    manager().removeKeyView(&b);
    EXPECT_EQ(selected(), nullptr);
    EXPECT_THAT(log, IsEmpty()) << "no reset on removal";
    manager().addKeyView(&a);
    EXPECT_EQ(manager().keyViews().size(), 1u);
    EXPECT_FALSE(manager().keyUp(IXKeyEvent(QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier))));
}

TEST_F(KeyViewManagerTest, BecomingFirstResponderWhileHiddenIsRefused)
{
    build(false);
    addView("a", {0, 0, 50, 20});
    // The window is never shown in this test, so what counts is the host having been hidden
    // explicitly, not whether it is on screen.
    host->hide();
    EXPECT_FALSE(manager().becomeFirstResponder(false));
    host->show();
    EXPECT_TRUE(manager().becomeFirstResponder(true));
}

} // namespace
} // namespace qv
