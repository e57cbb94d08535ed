/*
 * Paints a sheet of the skin's buttons, with a row for each colour and shape, then the link button
 * and a path bar, and saves it at two scales in one picture. Buttons are real widgets, put into a
 * state and rendered into the sheet, while the path bar is composed by hand from the style's
 * images and paddings. Positions are passed along as running x and y values in points. One pixel
 * is checked in the end, so the position of the blue row in the table matters.
 */
#include "platform/layers/TextDrawing.h"
#include "platform/layers/tests/support/QtTestApplication.h"
#include "uikit/controls/SimpleButton.h"
#include "uikit/render/SlicedImage.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/ReportPageStyles.h"
#include "uikit/tests/support/Screenshots.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace qv {
namespace {

using ButtonGetter = std::shared_ptr<IXButtonStyles> (CommonStyles::*)() const;

// Holds pointers to member functions, which are called on the shared styles when the sheet is
// drawn.
struct Row {
    const char* name;
    ButtonGetter round;
    ButtonGetter square;
};

const Row Rows[] = {
    {"White", &CommonStyles::buttonWhiteRound, &CommonStyles::buttonWhiteSquare},
    {"Lilac", &CommonStyles::buttonLilacRound, &CommonStyles::buttonLilacSquare},
    {"Blue", &CommonStyles::buttonBlueRound, &CommonStyles::buttonBlueSquare},
    {"Red", &CommonStyles::buttonRedRound, &CommonStyles::buttonRedSquare},
    {"Gray", &CommonStyles::buttonGrayRound, &CommonStyles::buttonGraySquare},
    {"Yellow", &CommonStyles::buttonYellowRound, &CommonStyles::buttonYellowSquare},
    {"Green", &CommonStyles::buttonGreenRound, &CommonStyles::buttonGreenSquare},
};

constexpr int SheetWidth = 760;
constexpr int RowHeight = 34;

void caption(QPainter& painter, const QPointF& at, const QString& text)
{
    TextAttributes attributes;
    attributes.font = QFont(QStringLiteral("DejaVu Sans"));
    // A size in pixels does not depend on the screen's resolution setting, so the captions fit the
    // fixed rows.
    attributes.font.setPixelSize(11);
    attributes.color = QColor(0x95, 0xA4, 0xB3);
    drawTextAt(painter, at, AttributedText(text, attributes));
}

// One button in a state, drawn where `x` says; answers the next x.
int drawButton(QPainter& painter, QWidget& host, std::shared_ptr<const ButtonStyles> styles, const QString& title,
               int x, int y, const std::function<void(SimpleButton&)>& state)
{
    SimpleButton button(title, &host);
    button.setStyles(std::move(styles));
    button.setShouldTrackHoverWhenWindowInactive(true);
    // At least 90 wide; the 0 leaves the height to the size hint. A short title at x = 110 thus
    // ends at 200, and the next button starts at 212.
    button.resize(button.sizeHint().expandedTo(QSize(90, 0)));
    // Applied after the styles and the size and before rendering, so the picture shows the state.
    state(button);
    // Leaves out the window background, so the sheet's own colour stays visible around the
    // button's shape.
    button.render(&painter, QPoint(x, y), QRegion(), QWidget::DrawChildren);
    return x + button.width() + 12;
}

void drawPathBar(QPainter& painter, const ReportPageStyles& report, int x, int y)
{
    const QStringList titles{"Data", "home", "Pictures"};
    double left = x;
    for (int i = 0; i < titles.size(); ++i) {
        const bool first = i == 0;
        const bool last = i == titles.size() - 1;
        const auto styles = first ? report.pathFirst() : report.path();
        const auto label = styles->labelText()->neutral()->attributes().attributedText(titles[i]);
        // Inner pieces begin at a joint and need other padding than the bar's outer left end; the
        // right side is chosen in the same way.
        const double leftPadding = first ? styles->labelLeftPadding() : styles->labelJointLeftPadding() + 9;
        const double rightPadding = last ? styles->labelRightPadding() : styles->labelJointRightPadding();
        // Whole points keep the joints between pieces from falling on fractions of a point.
        const double width = std::round(leftPadding + textSize(label).width() + rightPadding);
        ButtonStateFlags flags;
        flags.pressed = i == 1;
        const auto background = styles->backgroundImage()->slicedImageWhen(flags);
        // A style may have no image for these flags; the label is drawn all the same.
        if (background) {
            background->drawSliced(painter, first, last, QPointF(left, y), width);
        }
        const QSizeF size = textSize(label);
        drawTextAt(painter,
                   QPointF(left + leftPadding, y + (styles->height() - size.height()) / 2 + styles->labelTopOffset()),
                   label);
        // The next piece starts before this one ends and is painted later, so it covers the
        // overlapping part of the joint.
        left += width - styles->leftJointOverlapping();
    }
}

QImage drawSheet(double scale)
{
    const auto common = CommonStylesShared();
    const auto report = ReportPageStylesShared();
    // A caption line of 30, 14 button lines, 3 more lines and 20 at the bottom: 30 + 476 + 102 +
    // 20 = 628.
    const int height = 30 + RowHeight * int(std::size(Rows)) * 2 + 3 * RowHeight + 20;
    QImage sheet(int(SheetWidth * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is created, so that it works in points at both scales.
    sheet.setDevicePixelRatio(scale);
    sheet.fill(common->backgroundColor());
    QWidget host;
    host.resize(200, 40);
    host.show();
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    caption(painter, QPointF(10, 8), QStringLiteral("%1x: neutral, pressed, disabled").arg(scale));
    int y = 30;
    for (const Row& row : Rows) {
        for (ButtonGetter getter : {row.round, row.square}) {
            const auto styles = (common.get()->*getter)();
            // Tells the shape by comparing the getter with the row's round one, so the two
            // pointers in a row must differ.
            caption(painter, QPointF(10, y + 6), QStringLiteral("%1 %2").arg(row.name, getter == row.round ? "round" : "square"));
            int x = 110;
            x = drawButton(painter, host, styles, "Scan", x, y, [](SimpleButton&) {});
            x = drawButton(painter, host, styles, "Scan", x, y, [](SimpleButton& b) { b.setPressed(true); });
            x = drawButton(painter, host, styles, "Scan", x, y, [](SimpleButton& b) { b.setEnabled(false); });
            // A longer title shows how the button grows when its text needs more than the minimum
            // width.
            drawButton(painter, host, styles, "Reveal Items", x, y, [](SimpleButton&) {});
            y += RowHeight;
        }
    }
    caption(painter, QPointF(10, y + 4), QStringLiteral("link"));
    int x = 110;
    x = drawButton(painter, host, common->buttonLink(), "Show in Files", x, y, [](SimpleButton&) {});
    x = drawButton(painter, host, common->buttonLink(), "Show in Files", x, y, [](SimpleButton& b) { b.setHovered(true); });
    drawButton(painter, host, common->buttonLink(), "Show in Files", x, y, [](SimpleButton& b) { b.setPressed(true); });
    y += RowHeight;
    caption(painter, QPointF(10, y + 6), QStringLiteral("path bar"));
    drawPathBar(painter, *report, 110, y);
    return sheet;
}

TEST(SkinButtonsScreenshot, EveryColourAndShapeInItsStates)
{
    // Widgets and fonts need the application object, so this comes before the first sheet.
    test::ensureApplication();
    const QImage one = drawSheet(1.0);
    const QImage two = drawSheet(2.0);
    QImage both(two.width(), one.height() + two.height(), QImage::Format_ARGB32_Premultiplied);
    both.fill(CommonStylesShared()->backgroundColor());
    {
        QPainter painter(&both);
        QImage plainOne = one;
        // With a ratio of 1 the sheets are copied pixel for pixel; at its own ratio the second
        // would be drawn at half its size. The copies leave the original sheets unchanged.
        plainOne.setDevicePixelRatio(1);
        QImage plainTwo = two;
        plainTwo.setDevicePixelRatio(1);
        painter.drawImage(0, 0, plainOne);
        painter.drawImage(0, one.height(), plainTwo);
    }
    // Something was drawn where the first blue button sits.
    const QColor blue = test::pixel(one, 110 + 45, 30 + 4 * RowHeight + 10);
    EXPECT_GT(blue.blue(), blue.red() + 60);
    test::saveScreenshot(both, "skin-buttons.png");
}

} // namespace
} // namespace qv
