/*
 * Checks the height, wrapping, button states and removal of a message box with up to two buttons.
 * A box is built from a text, button descriptions and styles, laid out for a given width and then
 * asked for its height and frames. Where its layer matters, recreateLayer first attaches it to a
 * root layer owned by the fixture.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/ISMessageBox.h"
#include "uikit/controls/IXButton.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ReportPageStyles.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// The members depend on their order: the application comes first, and the message styles are read
// from the page styles declared just above them.
class MessageBoxTest : public ::testing::Test {
protected:
    MessageBoxTest() { root->setBounds(QRectF(0, 0, 400, 400)); }

    // Builds a command with an action name and no target. That is enough here, because no test
    // presses a button and the name serves to tell the buttons apart.
    static ButtonDescription describe(const char* title, const char* action)
    {
        return ButtonDescription::buttonWithTitle(title, Command::commandWithTarget(nullptr, action));
    }

    bool application_ = (test::ensureApplication(), true);
    std::shared_ptr<ReportPageStyles> page = ReportPageStylesShared();
    std::shared_ptr<SummaryMessageStyles> styles = page->summary()->message();
    LayerPtr root = Layer::create();
};

// With an empty text just the padding above the button and the button itself remain. The height is
// checked twice, as the calculated value and as the bounds the layout gave the layer.
TEST_F(MessageBoxTest, ABoxWithoutTextIsOneButtonRowTall)
{
    ISMessageBox box({}, describe("Rescan", "rescanSourceAsAdmin"), page->summaryButtonAction(), std::nullopt, nullptr,
                     styles);
    box.recreateLayer(*root);
    box.performLayoutForWidth(300);
    EXPECT_DOUBLE_EQ(box.calculateHeight(), styles->buttonTopPadding() + styles->buttonHeight());
    EXPECT_DOUBLE_EQ(box.button()->frame().y(), styles->buttonTopPadding());
    EXPECT_DOUBLE_EQ(box.layer()->bounds().height(), styles->buttonTopPadding() + box.button()->frame().height());
    EXPECT_EQ(box.layer()->name(), QStringLiteral("message title"));
}

// The same text is laid out at 360 and at 120, and the narrower box must need more lines.
TEST_F(MessageBoxTest, TextWrapsAtTheWidthAndTheSecondButtonAddsARow)
{
    const QString text = QStringLiteral("Some space on this volume is hidden: it belongs to files you cannot read, "
                                        "such as those of other users and of the system.");
    ISMessageBox wide(text, describe("More Info", "openHelpForHiddenSpace"), page->summaryButtonInfo(),
                      describe("Rescan", "rescanSourceAsLastTime"), page->summaryButtonAction(), styles);
    ISMessageBox narrow(text, std::nullopt, nullptr, std::nullopt, nullptr, styles);
    wide.performLayoutForWidth(360);
    narrow.performLayoutForWidth(120);
    // Two rows of padding and button come off the wide box for its two buttons, which leaves the
    // height of its text. One row comes off the narrow box, and the rest must still be larger.
    EXPECT_GT(narrow.calculateHeight() - styles->buttonTopPadding() - styles->buttonHeight(),
              wide.calculateHeight() - 2 * (styles->buttonTopPadding() + styles->buttonHeight()));
    EXPECT_GT(wide.secondaryButton()->frame().y(), wide.button()->frame().y());
}

// The title is far too long for 40 points. The button's frame is cut to exactly the box's width
// instead of reaching past it.
TEST_F(MessageBoxTest, AButtonWiderThanTheBoxIsNarrowed)
{
    ISMessageBox box({}, describe("Rescan as Administrator and then some more words", "rescanSourceAsAdmin"),
                     page->summaryButtonAction(), std::nullopt, nullptr, styles);
    box.recreateLayer(*root);
    box.performLayoutForWidth(40);
    EXPECT_DOUBLE_EQ(box.button()->frame().width(), 40);
}

// The call names an action, and a button changes when its own command has that action. "relaunch"
// belongs to neither button, so both stay enabled; "rescanSourceAsAdmin" disables the first and
// leaves the second alone.
TEST_F(MessageBoxTest, DisablingFollowsTheAction)
{
    ISMessageBox box({}, describe("Rescan", "rescanSourceAsAdmin"), page->summaryButtonAction(),
                     describe("More", "openHelpForRestricted"), page->summaryButtonInfo(), styles);
    box.setButtonDisabled(true, "relaunch");
    EXPECT_FALSE(box.button()->isDisabled());
    EXPECT_FALSE(box.secondaryButton()->isDisabled());
    box.setButtonDisabled(true, "rescanSourceAsAdmin");
    EXPECT_TRUE(box.button()->isDisabled());
    EXPECT_FALSE(box.secondaryButton()->isDisabled());
}

// Removal detaches the box's layer from the root but does not discard it: layer() can still be
// asked afterwards and then reports no superlayer.
TEST_F(MessageBoxTest, RemovingTakesTheLayerOut)
{
    ISMessageBox box(QStringLiteral("Empty folder"), std::nullopt, nullptr, std::nullopt, nullptr, styles);
    box.recreateLayer(*root);
    ASSERT_EQ(box.layer()->superlayer(), root.get());
    box.removeAndDisconnect();
    EXPECT_EQ(box.layer()->superlayer(), nullptr);
}

} // namespace
} // namespace qv
