/*
 * Checks how a toolbar item lays out two buttons it hosts side by side, and that it passes its
 * disabled state on to them. The fixture fills one button with two icon segments and the other
 * with five text labels, then hands both to the item by shared pointer. Tests resize the item's
 * layer, run the layout explicitly, and read the resulting frames back from the same buttons.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/IXButton.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ReportPageStyles.h"
#include "window/report/ReportToolbarHostedViewItem.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

class ReportToolbarItemTest : public ::testing::Test {
protected:
    ReportToolbarItemTest()
    {
        auto styles = ReportPageStylesShared();
        history->setStyles(styles->history());
        history->addSegment()->setImage(styles->historyIconBack());
        history->addSegment()->setImage(styles->historyIconForward());
        history->sizeToFit();
        path->setPopping(true);
        path->setStyles(styles->path());
        for (const char* label : {"Disks and Folders", "home", "ann", "Projects", "A rather long folder name"})
            path->addSegment()->setLabel(QString::fromLatin1(label));
    }

    // Members initialise in declaration order, so this one must stay first: the application then
    // exists before the buttons and the item are built.
    bool application_ = (test::ensureApplication(), true);
    std::shared_ptr<IXButton> history = std::make_shared<IXButton>();
    std::shared_ptr<IXButton> path = std::make_shared<IXButton>();
    ReportToolbarHostedViewItem item{history, path, 14.0, 8.0, 0.0};
};

TEST_F(ReportToolbarItemTest, ThePathKeepsItsNaturalWidthOrIsCutToTheRoom)
{
    item.layer()->setBounds(QRectF(0, 0, 2000, 38));
    item.performLayout(true);
    // Sizing the button to its content gives the natural width; the second layout then has to
    // leave that width alone, since 2000 points is ample room.
    path->sizeToFit();
    const double natural = path->frameSize().width();
    item.performLayout(true);
    const double x = 14.0 + history->frameSize().width() + 8.0;
    EXPECT_DOUBLE_EQ(history->frameOrigin().x(), 14.0);
    EXPECT_DOUBLE_EQ(path->frameOrigin().x(), x);
    EXPECT_DOUBLE_EQ(path->frameSize().width(), natural);

    // The layer now ends natural / 2 beyond the path's left edge, so the path must shrink to
    // exactly that remainder, with nothing held back on the right.
    item.layer()->setBounds(QRectF(0, 0, x + natural / 2, 38));
    item.performLayout(true);
    EXPECT_DOUBLE_EQ(path->frameSize().width(), natural / 2);
}

TEST_F(ReportToolbarItemTest, ButtonsSitOnWholePointsAndFollowTheItemsState)
{
    // An odd height matters here: a button 24 high centred in 37 would start at 6.5, which the
    // rounding comparison below would reject.
    item.layer()->setBounds(QRectF(0, 0, 900, 37));
    item.performLayout(true);
    EXPECT_EQ(history->frameOrigin().y(), std::round(history->frameOrigin().y()));
    EXPECT_EQ(path->frameOrigin().y(), std::round(path->frameOrigin().y()));
    item.setDisabled(true);
    EXPECT_TRUE(history->isDisabled());
    EXPECT_TRUE(path->isDisabled());
    item.setDisabled(false);
    EXPECT_FALSE(history->isDisabled());
    EXPECT_FALSE(path->isDisabled());
}

} // namespace
} // namespace qv
