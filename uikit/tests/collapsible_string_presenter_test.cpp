/*
 * Checks how a line made of several text parts shares out a limited width. One part is marked
 * flexible and gives up width first, down to zero; the others keep theirs, and what still does not
 * fit is cut at the end of the line. The fixture replaces text measuring with widths written in
 * the texts themselves, so the sums hold with any font. A last test swaps the parts while the
 * presenter's layer sits among others.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/render/CollapsibleStringPresenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace qv {
namespace {

// Parts as wide as their texts say, whatever the fonts installed.
class MeasuredPresenter : public CollapsibleStringPresenter {
protected:
    // The text is read as its own width, so a part "80" measures 80 by 14.
    QSizeF measurePart(const AttributedText& part) const override { return {part.text.toDouble(), 14}; }
};

std::vector<AttributedText> parts(std::initializer_list<const char*> widths)
{
    std::vector<AttributedText> result;
    for (const char* width : widths)
        result.emplace_back(QString::fromLatin1(width), TextAttributes{});
    return result;
}

std::vector<double> widths(const std::vector<QSizeF>& sizes)
{
    std::vector<double> result;
    for (const QSizeF& size : sizes)
        result.push_back(size.width());
    return result;
}

class CollapsibleStringPresenterTest : public ::testing::Test {
protected:
    CollapsibleStringPresenterTest()
    {
        test::ensureApplication();
        presenter.setStyles(std::make_shared<CollapsibleStringPresenterStyles>());
        // The parts add up to 100 + 80 + 50 = 230, and the part at index 1, the one of 80, is
        // flexible.
        presenter.setTextParts(parts({"100", "80", "50"}), 1);
    }

    MeasuredPresenter presenter;
};

TEST_F(CollapsibleStringPresenterTest, OnlyTheFlexiblePartGivesUpWidth)
{
    presenter.setFrame({0, 0, 200, 20});
    // The line is 230 - 200 = 30 too wide, so the flexible part shrinks from 80 to 50.
    EXPECT_THAT(widths(presenter.textPartSizes()), ::testing::ElementsAre(100, 50, 50));
    EXPECT_EQ(presenter.entireTextWidth(), 200);
    const auto drawn = presenter.drawnParts(200);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[1].width, 50);
    // A part that is drawn narrower than its text fades out.
    EXPECT_TRUE(drawn[1].fades);
    EXPECT_FALSE(drawn[0].fades);
}

TEST_F(CollapsibleStringPresenterTest, FixedPartsWiderThanTheRoomOverflowAndTheLastIsCut)
{
    presenter.setFrame({0, 0, 120, 20});
    // The fixed parts need 150 of the 120 there are. The flexible part stops at 0 and does not go
    // negative, and the computed widths keep the overflow; only drawing cuts it.
    EXPECT_THAT(widths(presenter.textPartSizes()), ::testing::ElementsAre(100, 0, 50));
    EXPECT_EQ(presenter.entireTextWidth(), 150);
    const auto drawn = presenter.drawnParts(120);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].width, 100);
    EXPECT_EQ(drawn[1].width, 0);
    // After 100 and 0 there are 20 left, so the last part of 50 is cut to that.
    EXPECT_EQ(drawn[2].width, 20);
    EXPECT_TRUE(drawn[2].fades);
}

TEST_F(CollapsibleStringPresenterTest, ALineThatFitsKeepsEveryPartWhole)
{
    presenter.setFrame({0, 0, 400, 20});
    EXPECT_THAT(widths(presenter.textPartSizes()), ::testing::ElementsAre(100, 80, 50));
    // The result is the width needed, not the width offered.
    EXPECT_EQ(presenter.calculateTextWidthForAvailableWidth(1000), 230);
    std::vector<QSizeF> none;
    MeasuredPresenter empty;
    EXPECT_EQ(empty.calculateTextWidthForAvailableWidth(100, &none), 0);
    EXPECT_TRUE(none.empty());
}

// New parts mean a new layer. It has to take the old one's index among its siblings, here 1
// between `before` and `after`, and its frame; otherwise the text would jump or change its
// stacking order.
TEST_F(CollapsibleStringPresenterTest, ReplacingThePartsKeepsThePlaceAndTheFrame)
{
    LayerPtr superlayer = Layer::create();
    LayerPtr before = Layer::create();
    LayerPtr after = Layer::create();
    superlayer->addSublayer(before);
    presenter.addToSuperlayer(*superlayer);
    superlayer->addSublayer(after);
    presenter.setFrame({5, 6, 200, 20});
    const LayerPtr old = presenter.layer();
    presenter.setTextParts(parts({"10", "20"}), 0);
    EXPECT_NE(presenter.layer(), old);
    EXPECT_EQ(old->superlayer(), nullptr);
    EXPECT_EQ(presenter.layer()->superlayer(), superlayer.get());
    EXPECT_EQ(superlayer->indexOfSublayer(presenter.layer().get()), 1u);
    EXPECT_EQ(presenter.frame(), QRectF(5, 6, 200, 20));
}

} // namespace
} // namespace qv
