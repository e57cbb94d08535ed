/*
 * Loads skin resources that need work beyond a lookup by name: resized images, theme icons, point
 * lists and the application icon. Nothing is cached here, so each call loads or renders again.
 * Failure is reported by an empty result, which callers must be ready for.
 */
#include "uikit/skin/SkinImages.h"

#include "platform/core/Log.h"
#include "uikit/render/Image.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPointF>

#include <cmath>

namespace qv {

ImageRef SkinImageNamedAtHalfSize(const QString& name)
{
    const ImageRef image = Image::named(name);
    if (!image) {
        return nullptr;
    }
    // Rendered at twice the drawn size: sharp up to four pixels a point.
    QImage pixels = image->rasterized(2.0);
    // Changes only the logical size, not the pixels: an image 200 points wide has 400 pixels and
    // is now shown 100 points wide.
    pixels.setDevicePixelRatio(4.0);
    return Image::fromImage(pixels, name);
}

ImageRef ThemeImageNamed(const QString& themeName, const QString& fallbackName)
{
    const QIcon icon = QIcon::fromTheme(themeName);
    if (!icon.isNull()) {
        const ImageRef fallback = Image::named(fallbackName);
        // Takes the size of our own image, so that a layout does not depend on which icon is
        // found; 32 x 32 serves when that image is missing.
        const QSizeF size = fallback ? fallback->size() : QSizeF(32, 32);
        QImage pixels = icon.pixmap(size.toSize(), 2.0).toImage();
        if (!pixels.isNull()) {
            return Image::fromImage(pixels, themeName);
        }
    }
    return Image::named(fallbackName);
}

// One bad entry rejects the whole list, as a partial outline would have the wrong shape. An entry
// that is not an array becomes an empty pair and fails the size test.
QVariantList SkinPointListFromJson(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray()) {
        return {};
    }
    QVariantList points;
    for (const QJsonValue& value : document.array()) {
        const QJsonArray pair = value.toArray();
        if (pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble()) {
            return {};
        }
        points.append(QPointF(pair[0].toDouble(), pair[1].toDouble()));
    }
    return points;
}

QVariantList SkinPointListNamed(const QString& name)
{
    QFile file(QDir(Image::lookupRoot()).filePath(name + QStringLiteral(".json")));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QVariantList points = SkinPointListFromJson(file.readAll());
    // An empty but valid list is logged as well, since it cannot be told from a malformed one
    // here.
    if (points.isEmpty()) {
        QV_LOG("Skin point list %s is not a list of [x, y] points", qPrintable(name));
    }
    return points;
}

QImage ApplicationIconImage(const QSizeF& size, double scale)
{
    const ImageRef icon = Image::named(QStringLiteral("ApplicationIcon"));
    // The icon's own size is tested too because it is the divisor below.
    if (!icon || size.isEmpty() || scale <= 0 || icon->size().isEmpty()) {
        return {};
    }
    // Scaled down to fit, never up.
    const double fit = std::min({1.0, size.width() / icon->size().width(), size.height() / icon->size().height()});
    const QSizeF drawn = icon->size() * fit;
    QImage image(int(std::ceil(drawn.width() * scale)), int(std::ceil(drawn.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    icon->draw(painter, QRectF(QPointF(), drawn));
    return image;
}

} // namespace qv
