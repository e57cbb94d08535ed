// Saves the whole screen of the display to a PNG:
//
//     qv-screenshot OUT.png
//
// Under Xvfb started with "-fbdir DIR" (QV_XVFB_FBDIR=DIR in the environment)
// the picture is read from the screen's memory itself, DIR/Xvfb_screen<N>,
// an XWD file that Xvfb keeps current. The X server's GetImage of the root
// window, which grabWindow(0) uses otherwise, can answer stale pixels for a
// Qt window mapped over another window of the same program: black without a
// compositor, the window below under xcompmgr (docs/BLACK_WINDOWS.md).
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QtEndian>

#include <cstdio>

namespace {

// A 24- or 32-bit TrueColor XWD image (Xvfb's frame buffer); null otherwise.
QImage readXwd(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 100)
        return {};
    auto field = [&bytes](int index) { return qFromBigEndian<quint32>(bytes.constData() + 4 * index); };
    const quint32 headerSize = field(0), version = field(1), width = field(4), height = field(5);
    const quint32 byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    if (version != 7 || bitsPerPixel != 32 || width == 0 || height == 0 || width > 16384 || height > 16384)
        return {};
    const qint64 offset = qint64(headerSize) + qint64(colours) * 12;
    if (bytesPerLine < width * 4 || offset + qint64(bytesPerLine) * height > bytes.size())
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const char* row = bytes.constData() + offset + qint64(y) * bytesPerLine;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        for (quint32 x = 0; x < width; ++x) {
            const quint32 pixel = byteOrder == 0 ? qFromLittleEndian<quint32>(row + 4 * x)
                                                 : qFromBigEndian<quint32>(row + 4 * x);
            out[x] = qRgb(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff));
        }
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv-screenshot OUT.png\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (const QString folder = qEnvironmentVariable("QV_XVFB_FBDIR"); !folder.isEmpty()) {
        const QImage image = readXwd(folder + QStringLiteral("/Xvfb_screen0"));
        if (image.isNull()) {
            std::fprintf(stderr, "qv-screenshot: no frame buffer in %s\n", qPrintable(folder));
            return 1;
        }
        if (!image.save(out)) {
            std::fprintf(stderr, "qv-screenshot: cannot write %s\n", argv[1]);
            return 1;
        }
        return 0;
    }
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "qv-screenshot: no screen\n");
        return 1;
    }
    if (!screen->grabWindow(0).save(out)) {
        std::fprintf(stderr, "qv-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
