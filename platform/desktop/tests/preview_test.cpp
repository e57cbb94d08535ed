// The preview window and its cache folder: images, SVG drawings and text are
// shown, anything else by name, size and kind; big images decode scaled; the
// cache is purged without following links, and a cached path that leads out
// of the folder is not used.

#include "platform/desktop/PreviewCache.h"
#include "platform/desktop/PreviewWindow.h"
#include <QApplication>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace qv {
namespace {

// A failed ASSERT in a void helper returns only from the helper: the failure is recorded, but the
// calling test goes on. The bytes are complete on disk once the QFile goes out of scope, so a
// caller may read the path right after the call.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Makes the folder on each call, because saving an image does not create missing folders. Without
// QV_SOURCE_DIR the pictures land under the working directory.
QString screenshotPath(const QString& name)
{
    const QString dir = qEnvironmentVariable("QV_SOURCE_DIR", QDir::currentPath()) + "/build/screenshots";
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Widgets need a QApplication, and a process may hold only one, so the first test creates it and
// later ones find it through instance().
void ensureApplication()
{
    if (QApplication::instance())
        return;
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static rather than locals.
    static int argc = 1;
    static char name[] = "desktop_preview_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class PreviewTest : public ::testing::Test {
protected:
    PreviewTest() { ensureApplication(); }
    QTemporaryDir dir;
};

TEST_F(PreviewTest, ImageTextSvgAndFallback)
{
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(0x3F, 0x8E, 0xE0));
    {
        // The inner block ends the painter before the picture is saved below; an image should not
        // be read while a painter is still active on it.
        QPainter painter(&picture);
        painter.setBrush(QColor(0xE0, 0x9A, 0x3C));
        painter.drawEllipse(QRect(100, 50, 200, 200));
    }
    const QString png = dir.filePath("photo.png");
    ASSERT_TRUE(picture.save(png));
    const QString txt = dir.filePath("notes.txt");
    writeBytes(txt, "First line\nSecond line with \xc3\xa9\n");
    const QString svg = dir.filePath("drawing.svg");
    writeBytes(svg, R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80">)"
                    R"(<rect width="120" height="80" fill="#58B86A"/></svg>)");
    const QString bin = dir.filePath("data.bin");
    // The size is given because the data holds zero bytes: taken as a C string it would end after
    // the first 4 of its 8 bytes. The literal is split after \x7f since E is a hex digit and would
    // join the escape.
    writeBytes(bin, QByteArray("\x7f" "ELF\0\0\x01\x02", 8));

    // One window shows all the files in turn, so each step also checks that the new content
    // replaces the former kind.
    PreviewWindow window;
    window.showFile(png, QStringLiteral("photo.png"));
    EXPECT_EQ(window.content(), PreviewWindow::Content::Image);
    EXPECT_EQ(window.image().size(), QSize(400, 300));
    ASSERT_TRUE(window.grab().save(screenshotPath("preview_image.png")));

    window.showFile(txt);
    EXPECT_EQ(window.content(), PreviewWindow::Content::Text);
    EXPECT_EQ(window.text(), QString::fromUtf8("First line\nSecond line with \xc3\xa9\n"));
    ASSERT_TRUE(window.grab().save(screenshotPath("preview_text.png")));

    window.showFile(svg);
    EXPECT_EQ(window.content(), PreviewWindow::Content::Svg);
    // (60, 40) is the middle of the 120 x 80 drawing, well away from blended edge pixels.
    EXPECT_EQ(window.image().pixelColor(60, 40), QColor(0x58, 0xB8, 0x6A));

    // The size reads as the opener words it.
    window.setSizeText([](qint64 bytes) { return QString::number(bytes) + QStringLiteral(" bytes"); });
    window.showFile(bin);
    EXPECT_EQ(window.content(), PreviewWindow::Content::Info);
    // Only the start is compared; the kind that follows the name and size is left open here.
    EXPECT_TRUE(window.infoText().startsWith(QStringLiteral("data.bin\n8 bytes")));
    ASSERT_TRUE(window.grab().save(screenshotPath("preview_info.png")));

    // A folder is no error: it gets the same plain information view as an unknown file.
    window.showFile(dir.path());
    EXPECT_EQ(window.content(), PreviewWindow::Content::Info);

    window.showProgressWithTitle(QStringLiteral("report.pdf"));
    EXPECT_EQ(window.content(), PreviewWindow::Content::Progress);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("report.pdf"));
    // Closing must both record the request, which whoever is still preparing the file can ask for,
    // and hide the window.
    window.closePreview();
    EXPECT_TRUE(window.isClosedRequested());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(PreviewTest, ABigImageIsDecodedScaledDown)
{
    QImage big(3000, 2000, QImage::Format_RGB32);
    big.fill(Qt::darkGreen);
    const QString path = dir.filePath("big.png");
    ASSERT_TRUE(big.save(path));
    // The aspect ratio is kept: 3000 x 2000 into a 300 x 300 box is limited by the width, a factor
    // of 10, which gives 300 x 200.
    const QImage read = PreviewWindow::readImage(path, QSize(300, 300));
    EXPECT_EQ(read.size(), QSize(300, 200));
    QString error;
    EXPECT_TRUE(PreviewWindow::readImage(dir.filePath("missing.png"), QSize(10, 10), &error).isNull());
}

TEST_F(PreviewTest, TextGuessReadsOnlyThePrefix)
{
    const QString longText = dir.filePath("long.txt");
    // A two-byte character cut by the prefix's end is still text.
    QByteArray bytes(PreviewWindow::TextPrefixBytes - 1, 'a');
    // With a prefix of N bytes, the letters fill offsets 0 to N-2, 0xC3 falls on N-1 and its
    // second byte 0xA9 on N, so the cut goes through the character.
    bytes += "\xc3\xa9 and more after the prefix";
    writeBytes(longText, bytes);
    const auto text = PreviewWindow::readTextPrefix(longText);
    ASSERT_TRUE(text);
    EXPECT_LE(text->size(), PreviewWindow::TextPrefixBytes);
    const QString controls = dir.filePath("controls");
    // Bytes of 0x01 are valid UTF-8, so valid encoding alone must not make a file count as text.
    writeBytes(controls, QByteArray(100, '\x01'));
    EXPECT_FALSE(PreviewWindow::readTextPrefix(controls));
}

TEST_F(PreviewTest, CachePurgeNeverFollowsLinks)
{
    const QString cache = dir.filePath("cache/Quorvanta/Preview");
    const QString outside = dir.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(cache + "/sub"));
    ASSERT_TRUE(QDir().mkpath(outside));
    writeBytes(outside + "/precious", "keep me");
    writeBytes(cache + "/sub/downloaded.pdf", "x");
    // Two kinds of link are planted: one to a folder at the top level and one to a file a level
    // down, so the recursion is covered too.
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), (cache + "/link").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink((outside + "/precious").toUtf8().constData(), (cache + "/sub/file-link").toUtf8().constData()),
              0);
    EXPECT_TRUE(PreviewCache::purgeFolder(cache));
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious"));

    // A Preview folder that is itself a link loses the link only.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("cache2/Quorvanta")));
    const QString linked = dir.filePath("cache2/Quorvanta/Preview");
    ASSERT_EQ(::symlink(outside.toUtf8().constData(), linked.toUtf8().constData()), 0);
    EXPECT_TRUE(PreviewCache::purgeFolder(linked));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious"));
    // A folder that does not exist counts as purged, so callers need not check for it first.
    EXPECT_TRUE(PreviewCache::purgeFolder(dir.filePath("never-made")));
}

TEST_F(PreviewTest, CachedPathsMustLieInsideTheFolder)
{
    const QString cache = dir.filePath("Preview");
    ASSERT_TRUE(QDir().mkpath(cache));
    writeBytes(cache + "/ok.pdf", "x");
    writeBytes(dir.filePath("elsewhere.pdf"), "x");
    // The link itself lies in the folder but its target does not, so the answer must come from the
    // resolved path.
    ASSERT_EQ(::symlink(dir.filePath("elsewhere.pdf").toUtf8().constData(), (cache + "/escape.pdf").toUtf8().constData()),
              0);
    EXPECT_TRUE(PreviewCache::isInsideFolder(cache + "/ok.pdf", cache));
    EXPECT_FALSE(PreviewCache::isInsideFolder(cache + "/escape.pdf", cache));
    EXPECT_FALSE(PreviewCache::isInsideFolder(cache + "/../elsewhere.pdf", cache));
    // This path begins with the same characters as the cache path yet names a sibling folder.
    EXPECT_FALSE(PreviewCache::isInsideFolder(dir.filePath("Preview2/ok.pdf"), cache));
    EXPECT_FALSE(PreviewCache::isInsideFolder(cache, cache));
    EXPECT_FALSE(PreviewCache::isInsideFolder(cache + "/missing.pdf", cache));
}

// The environment belongs to the whole process, so the old value is put back at the end. The
// checks are all EXPECT, which do not return early, so the restore runs even when one fails.
TEST_F(PreviewTest, CacheFolderFollowsXdgCacheHome)
{
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", dir.path().toUtf8());
    EXPECT_EQ(PreviewCache::cachesPath(), dir.path() + "/Quorvanta/Preview");
    EXPECT_EQ(PreviewCache::provideCachesPath(), dir.path() + "/Quorvanta/Preview");
    EXPECT_TRUE(QFileInfo(dir.path() + "/Quorvanta/Preview").isDir());
    EXPECT_TRUE(PreviewCache::purge());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/Quorvanta/Preview"));
    // A null array means the variable was not set, which differs from set but empty, hence unset
    // instead of put.
    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
}

// The frame margins lie outside the expected rectangle, which is the window's content area alone.
struct PlacementCase {
    const char* what;
    QRect over;
    QRect available;
    QMargins frame;
    QRect expected;
};

TEST(PreviewPlacement, LiesWhollyOnTheScreenWithItsFrame)
{
    const QSize wanted(720, 540);
    const QMargins frame(1, 24, 1, 1);
    // Centring in the first case: x = 100 + (1000 - 720) / 2 = 240 and y = 100 + (700 - 540) / 2 =
    // 180. In the third, y would be -200 + (300 - 540) / 2 = -320 and is pushed down to 54, the
    // panel's 30 plus the title bar's 24. On the small screen the frame takes 2 of 640 and 25 of
    // 480, leaving 638 x 455.
    const PlacementCase cases[] = {
        {"centred over the window", QRect(100, 100, 1000, 700), QRect(0, 0, 1600, 1000), frame,
         QRect(240, 180, 720, 540)},
        // What opened partly off the screen: a window near the bottom right.
        {"pushed back from the right and bottom edges", QRect(880, 475, 720, 540), QRect(0, 0, 1600, 1000), frame,
         QRect(1600 - 1 - 720, 1000 - 1 - 540, 720, 540)},
        {"its title bar below a top panel", QRect(0, -200, 800, 300), QRect(0, 30, 1600, 970), frame,
         QRect(40, 30 + 24, 720, 540)},
        {"shrunk on a small screen", QRect(0, 0, 640, 480), QRect(0, 0, 640, 480), frame, QRect(1, 24, 638, 455)},
        {"on the second screen", QRect(1700, 100, 800, 600), QRect(1600, 0, 1280, 1024), frame,
         QRect(1740, 130, 720, 540)},
        {"the screen's middle without a window", QRect(), QRect(0, 0, 1600, 1000), QMargins(),
         QRect(440, 230, 720, 540)},
    };
    for (const PlacementCase& each : cases) {
        SCOPED_TRACE(each.what);
        const QRect placed = PreviewWindow::placement(wanted, each.over, each.available, each.frame);
        EXPECT_EQ(placed, each.expected);
        // Checked apart from the expected values, so a wrong number in the table cannot let a
        // frame stick out of the screen.
        EXPECT_TRUE(each.available.contains(placed.marginsAdded(each.frame)));
    }
}

} // namespace
} // namespace qv
