/*
 * Pins down the plain values that the style classes hand on: colours by byte and alpha, the two
 * ends of a gradient, a shadow, and text attributes with their fonts. The style tests all follow
 * one path: set values on a style object, ask it for its result, and check both what was set and
 * what stays empty. Tests that make fonts start the application first, through the fixture.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/styles/Colors.h"
#include "uikit/styles/GradientStyles.h"
#include "uikit/styles/NSYosemiteFont.h"
#include "uikit/styles/ShadowStyles.h"
#include "uikit/styles/TextStyles.h"

#include <QFontInfo>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ColorsTest, HexAndWhiteGiveTheirBytes)
{
    const QColor hex = ColorWithHex(0x292C33);
    // The bytes read from the top as red, green and blue: 0x29 is 41, 0x2C is 44 and 0x33 is 51.
    EXPECT_EQ(hex.red(), 41);
    EXPECT_EQ(hex.green(), 44);
    EXPECT_EQ(hex.blue(), 51);
    EXPECT_EQ(hex.alphaF(), 1.0f);
    EXPECT_FLOAT_EQ(hex.redF(), 41 / 255.0f);

    EXPECT_EQ(ColorWithWhite(0.6), QColor(153, 153, 153));
    EXPECT_EQ(ColorWithWhite(1.0), QColor(255, 255, 255));
    EXPECT_EQ(ColorWithWhiteAndAlpha(0.5, 0.25).red(), 128); // 127.5 rounds away from zero
    // QColor keeps alpha as a 16-bit integer, so 0.5 comes back only nearly equal and needs a
    // tolerance.
    EXPECT_NEAR(ColorWithHexAndAlpha(0xFF0000, 0.5).alphaF(), 0.5, 1e-4);
    EXPECT_EQ(ColorWithRGB(1, 2, 3), QColor(1, 2, 3));
    // The factor scales the alpha already there instead of replacing it: 0.8 * 0.5 = 0.4.
    EXPECT_NEAR(colorWithMultipliedAlphaComponent(ColorWithHexAndAlpha(0, 0.8), 0.5).alphaF(), 0.4, 1e-4);
}

TEST(ColorsTest, BrightnessOffsetKeepsHueAndAlpha)
{
    const QColor base = ColorWithHexAndAlpha(0x336699, 0.5);
    const QColor brighter = colorWithBrightnessOffset(base, 0.2);
    EXPECT_NEAR(brighter.hsvHueF(), base.hsvHueF(), 0.01);
    // The offset is added to the HSV value. The largest byte of the base is 0x99 = 153, so its
    // value is 0.6 and the result is near 0.8.
    EXPECT_NEAR(brighter.valueF(), base.valueF() + 0.2, 0.01);
    EXPECT_NEAR(brighter.alphaF(), 0.5, 1e-4);
    // 0.5 - 1 would fall below zero, so the value stops at black.
    EXPECT_EQ(colorWithBrightnessOffset(ColorWithWhite(0.5), -1).rgb(), QColor(Qt::black).rgb());
}

TEST(GradientStylesTest, CalculatesFromABaseColour)
{
    GradientStyles gradient;
    const QColor base = ColorWithHexAndAlpha(0x80A0C0, 0.7);
    gradient.calculateFromBaseColor(base, 0, 1);
    // rgb() leaves the alpha out, so the alpha gets a check of its own at both ends.
    EXPECT_EQ(gradient.fromColor().rgb(), base.rgb());
    EXPECT_FLOAT_EQ(gradient.fromColor().alphaF(), base.alphaF());
    EXPECT_EQ(gradient.toColor().rgb(), QColor(Qt::black).rgb());
    EXPECT_FLOAT_EQ(gradient.toColor().alphaF(), base.alphaF());
    // Each factor is the share of brightness taken away: 200 * (1 - 0.5) = 100 at the start and
    // 200 * (1 - 0.25) = 150 at the end. Above, 0 kept the base and 1 gave black.
    gradient.calculateFromBaseColor(ColorWithHex(0xC8C8C8), 0.5, 0.25);
    EXPECT_EQ(gradient.fromColor().red(), 100);
    EXPECT_EQ(gradient.toColor().red(), 150);
}

TEST(ShadowStylesTest, GivesTheKitsShadowWithYDown)
{
    ShadowStyles styles;
    // Without a colour, offset or radius there is no shadow to draw.
    EXPECT_FALSE(styles.shadow().isVisible());
    styles.setColor(ColorWithWhiteAndAlpha(0, 0.5));
    styles.setOffset({1, -2});
    styles.setRadius(3);
    const Shadow shadow = styles.shadow();
    EXPECT_TRUE(shadow.isVisible());
    // The sign of y turns over between style and shadow, from -2 to 2, while x stays as it is.
    EXPECT_EQ(shadow.offset, QPointF(1, 2));
    EXPECT_EQ(shadow.blurRadius, 3.0);
}

class TextStylesTest : public ::testing::Test {
protected:
    void SetUp() override { test::ensureApplication(); }
};

TEST_F(TextStylesTest, OnlyAFontGivesOnlyAFont)
{
    TextStyles text;
    text.setFont(NSYosemiteFont::systemFontOfSize(13));
    const TextStyleAttributes attributes = text.attributes();
    // Stops the test here if there is no font, because the next line dereferences it.
    ASSERT_TRUE(attributes.font);
    EXPECT_FALSE(attributes.font->bold());
    EXPECT_FALSE(attributes.color);
    EXPECT_FALSE(attributes.paragraph);
    EXPECT_EQ(attributes.underlineStyle, 0u);
    EXPECT_FALSE(text.paragraphStyle());
    EXPECT_FALSE(TextStyles().attributes().font);
}

TEST_F(TextStylesTest, BoldAndItalicConvertTheFont)
{
    TextStyles text;
    text.setFont(NSYosemiteFont::systemFontOfSize(13));
    text.setIsBold(true);
    text.setIsItalic(true);
    text.setColor(Qt::red);
    text.setUnderlineStyle(TextStyles::UnderlineStyleSingle);
    const TextStyleAttributes attributes = text.attributes();
    EXPECT_TRUE(attributes.font->bold());
    EXPECT_TRUE(attributes.font->italic());
    EXPECT_FALSE(text.font()->bold()); // the stored font stays as given
    const TextAttributes kit = attributes.textAttributes();
    EXPECT_EQ(kit.color, QColor(Qt::red));
    EXPECT_TRUE(kit.underline);
    EXPECT_FALSE(kit.strikeOut);
    // The new colour takes the place of the red that was set on the style.
    EXPECT_EQ(AttributesWithForegroundColor(Qt::blue, attributes).textAttributes().color, QColor(Qt::blue));
}

TEST_F(TextStylesTest, ParagraphValuesMapInOnePlace)
{
    struct Case {
        int64_t alignment;
        uint64_t lineBreak;
        double hyphenation;
        Qt::Alignment expectedAlignment;
        ParagraphStyle::LineBreak expectedBreak;
    };
    // Each row moves one value away from zero, so the other columns show what zero stands for:
    // left alignment and word wrap. The last row shows that a hyphenation factor alone is enough
    // to get a paragraph style.
    const Case cases[] = {
        {TextStyles::AlignmentCenter, 0, 0, Qt::AlignHCenter, ParagraphStyle::LineBreak::WordWrap},
        {TextStyles::AlignmentRight, 0, 0, Qt::AlignRight, ParagraphStyle::LineBreak::WordWrap},
        {0, TextStyles::LineBreakByClipping, 0, Qt::AlignLeft, ParagraphStyle::LineBreak::Clip},
        {0, 0, 0.5, Qt::AlignLeft, ParagraphStyle::LineBreak::WordWrap},
    };
    for (const Case& c : cases) {
        TextStyles text;
        text.setParagraphAlignment(c.alignment);
        text.setLineBreakMode(c.lineBreak);
        text.setHyphenationFactor(c.hyphenation);
        const auto paragraph = text.paragraphStyle();
        ASSERT_TRUE(paragraph);
        EXPECT_EQ(paragraph->alignment, c.expectedAlignment);
        EXPECT_EQ(paragraph->lineBreak, c.expectedBreak);
        EXPECT_FLOAT_EQ(paragraph->hyphenationFactor, float(c.hyphenation));
        // The attributes must carry the same paragraph values as the direct call, so both ways to
        // read them agree.
        EXPECT_EQ(text.attributes().paragraph, paragraph);
    }
}

TEST_F(TextStylesTest, SystemFontsHaveTheirSizeWeightAndEqualDigits)
{
    const QFont regular = NSYosemiteFont::systemFontOfSize(13);
    EXPECT_EQ(regular.pixelSize(), 13);
    EXPECT_EQ(regular.weight(), QFont::Normal);
    EXPECT_EQ(NSYosemiteFont::systemFontOfSize(18, FontWeight::Light).weight(), QFont::Light);
    const QFont bold = NSYosemiteFont::systemFontOfSize(12, FontWeight::Bold);
    // QFontInfo describes the font that was really matched, not the one asked for, so this fails
    // when no bolder face can be found.
    EXPECT_GT(QFontInfo(bold).weight(), QFontInfo(regular).weight());
    // Numbers and words of the skin share one family.
    EXPECT_EQ(NSYosemiteFont::monospacedDigitFamily(), NSYosemiteFont::systemFamily());
    for (FontWeight weight : {FontWeight::Light, FontWeight::Regular, FontWeight::Medium, FontWeight::Bold}) {
        const QFont digits = NSYosemiteFont::monospacedDigitSystemFontOfSize(13, weight);
        // Equal advances keep a changing number from shifting sideways. The message names the
        // weight and family, since a failure inside the loop would not tell them.
        EXPECT_TRUE(NSYosemiteFont::hasEqualDigitAdvances(digits)) << int(weight) << " " << digits.family().toStdString();
    }
}

} // namespace
} // namespace qv
