#pragma once
// A named skin image: a vector image (SVG) or a bitmap, with its size in
// points. Skin images are compiled in under ":/skin/" from resources/skin/
// and found by name as "<name>.svg", then "<name>.png". Tests may point the
// lookup at another folder.

#include "uikit/styles/StylesValue.h"

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <memory>

namespace qv {

class Image {
public:
    // None when neither file exists or the file does not decode.
    static ImageRef named(const QString& name);
    static ImageRef fromImage(const QImage& bitmap, const QString& name = {});
    static ImageRef fromSvgData(const QByteArray& svg, const QString& name = {});

    static QString lookupRoot();
    static void setLookupRoot(const QString& root);
    // The file names in the lookup folder, sorted (for packaging errors).
    static QStringList resourceFileNames();

    const QString& name() const { return name_; }
    // In points: a bitmap's pixel size divided by its pixel ratio.
    QSizeF size() const { return size_; }
    bool isVector() const { return !svg_.isEmpty(); }
    const QByteArray& svgData() const { return svg_; }
    const QImage& bitmap() const { return bitmap_; }

    // The whole image as pixels at a pixel ratio (a bitmap as it is; an SVG
    // rendered, the last ratio kept).
    QImage rasterized(double scale) const;
    // Draws the image, or the part `source` (points), into `target`.
    void draw(QPainter& painter, const QRectF& target, const QRectF& source = {}) const;

private:
    Image() = default;

    QString name_;
    QSizeF size_;
    QByteArray svg_;
    QImage bitmap_;
    mutable QImage raster_;
    mutable double rasterScale_ = 0;
};

// Points the lookup at a folder while it lives.
class ScopedImageLookupRoot {
public:
    explicit ScopedImageLookupRoot(const QString& root) : previous_(Image::lookupRoot()) { Image::setLookupRoot(root); }
    ~ScopedImageLookupRoot() { Image::setLookupRoot(previous_); }
    ScopedImageLookupRoot(const ScopedImageLookupRoot&) = delete;
    ScopedImageLookupRoot& operator=(const ScopedImageLookupRoot&) = delete;

private:
    QString previous_;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::ImageRef)
