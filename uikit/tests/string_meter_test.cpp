/*
 * Checks how multi-line text is measured: a narrow width breaks the text into more lines and the
 * height grows to hold them, while empty text or a width of zero gives a zero size. Both tests use
 * the font of size 13 from the fixture.
 */
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/render/StringMeter.h"
#include "uikit/styles/NSYosemiteFont.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

class StringMeterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt fonts need a running application, so this has to come before the font is made.
        test::ensureApplication();
        attributes.font = NSYosemiteFont::systemFontOfSize(13);
    }
    TextAttributes attributes;
    StringMeter meter;
};

TEST_F(StringMeterTest, WrapsAtTheWidthAndNeverLimitsTheHeight)
{
    const QString words = QStringLiteral("one two three four five six seven eight nine ten eleven twelve");
    // Far wider than these twelve words, so its height is that of a single line.
    const QSizeF oneLine = meter.measureMultilineText(words, attributes, 10000);
    const QSizeF wrapped = meter.measureMultilineText(words, attributes, 60);
    EXPECT_GT(oneLine.width(), 60);
    EXPECT_LE(wrapped.width(), 60);
    // Every word on a line of its own or nearly: many lines, all of them counted.
    EXPECT_GE(wrapped.height(), 6 * oneLine.height());
}

TEST_F(StringMeterTest, EmptyTextOrNoWidthMeasuresNothing)
{
    EXPECT_EQ(meter.measureMultilineText(QString(), attributes, 100), QSizeF(0, 0));
    EXPECT_EQ(meter.measureMultilineText(QStringLiteral("text"), attributes, 0), QSizeF(0, 0));
}

} // namespace
} // namespace qv
