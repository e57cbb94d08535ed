// How the administrator's question is drawn: polkit's agents lay its words
// out with the bidirectional algorithm, as Qt does. Two items whose paths
// hold a right-to-left name beside a digits-only component in the two orders
// must give two different pictures; without the helper's isolates around
// each component both are laid out alike. Drawn with Qt offscreen (the
// helper itself has no Qt); the pictures go to build/screenshots/.

#include "helper/HelperConsent.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <string>
#include <vector>

namespace qv {
namespace {

QImage drawn(const std::string& text)
{
    QImage image(420, 36, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font;
    font.setPixelSize(18);
    QTextLayout layout(QString::fromStdString(text), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(image.width() - 8);
    layout.endLayout();
    layout.draw(&painter, QPointF(4, 6));
    return image;
}

void save(const QImage& image, const char* name)
{
    const QString folder = qEnvironmentVariable("QV_SOURCE_DIR", QDir::currentPath()) + "/build/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + "/" + name)) << name;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::string withoutIsolates(std::string text)
{
    for (const std::string mark : {"\xE2\x81\xA8", "\xE2\x81\xA9"})
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.erase(at, mark.size());
    return text;
}

TEST(QuestionDrawingTest, ARightToLeftNameBesideDigitsIsDrawnInItsOrder)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "question_drawing_test";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    const std::string hebrew = "\xd7\x90\xd7\x91\xd7\x92";
    // Both in one question and in the scan's: each line as it is shown.
    const std::vector<std::string> lines =
        linesOf(HelperConsent::deletionMessage({{"/srv/p/" + hebrew + "/123", 0}, {"/srv/p/123/" + hebrew, 0}}));
    ASSERT_EQ(lines.size(), 3u);
    const QImage first = drawn(lines[1]), second = drawn(lines[2]);
    save(first, "question-rtl-name-then-digits.png");
    save(second, "question-digits-then-rtl-name.png");
    EXPECT_NE(first, second) << "the two items are drawn alike";
    const QImage scanFirst = drawn(HelperConsent::scanMessage("/srv/" + hebrew + "/123"));
    const QImage scanSecond = drawn(HelperConsent::scanMessage("/srv/123/" + hebrew));
    EXPECT_NE(scanFirst, scanSecond);
    // The control: the same words without the isolates are drawn alike.
    const QImage bareFirst = drawn(withoutIsolates(lines[1])), bareSecond = drawn(withoutIsolates(lines[2]));
    save(bareFirst, "question-without-isolates.png");
    EXPECT_EQ(bareFirst, bareSecond);
}

} // namespace
} // namespace qv
