#pragma once
// Image providers: objects that hand out an image for a display scale, or an
// image fitted to a size, so that controls hold a provider per state rather
// than an image. Images come back as QImage at a pixel ratio of the scale
// (a bitmap provider hands out its bitmap as it is); a null QImage is "no image".

#include "uikit/render/Image.h"
#include "uikit/styles/PdfImageProviderStyles.h"

#include <QImage>
#include <QSizeF>

#include <memory>

namespace qv {

class ImageProviderProtocol {
public:
    virtual ~ImageProviderProtocol() = default;
    virtual QImage imageForScaleFactor(double scale) = 0;
    virtual QImage imageForScaleFactor(double scale, const QSizeF& adjustedToSize) = 0;
    // The natural size in points.
    virtual QSizeF imageSize() const = 0;
    virtual bool isEqualTo(const ImageProviderProtocol& other) const = 0;
};

// Equal when two image names differ at most in letter case.
bool imageNamesEqual(const ImageRef& a, const ImageRef& b);

// A skin image handed out unchanged (a vector image is rendered at the scale).
class SimpleImageProvider : public ImageProviderProtocol {
public:
    explicit SimpleImageProvider(ImageRef image) : image_(std::move(image)) {}
    // None without an image.
    static std::shared_ptr<SimpleImageProvider> imageProviderWithImage(ImageRef image);

    const ImageRef& image() const { return image_; }
    void setImage(ImageRef image) { image_ = std::move(image); }

    QImage imageForScaleFactor(double scale) override;
    QImage imageForScaleFactor(double scale, const QSizeF& adjustedToSize) override;
    QSizeF imageSize() const override { return image_ ? image_->size() : QSizeF(); }
    bool isEqualTo(const ImageProviderProtocol& other) const override;

private:
    ImageRef image_;
};

// A vector skin image rendered with the effects its styles give: padding,
// flips, a fill colour or two-colour gradient through the image's shape, a
// drop shadow and an inner shadow (blurred, or hard offset copies). Keeps
// the last rendered image.
class PdfImageProvider : public ImageProviderProtocol {
public:
    explicit PdfImageProvider(ImageRef image);
    static std::shared_ptr<PdfImageProvider> imageProviderWithImage(ImageRef image);

    const ImageRef& image() const { return image_; }
    // A new image drops the cached rendering.
    void setImage(ImageRef image);
    const std::shared_ptr<const PdfImageProviderStyles>& styles() const { return styles_; }
    // Other styles drop the cached rendering too (it was made with the old ones).
    void setStyles(std::shared_ptr<const PdfImageProviderStyles> styles);

    // Unchanged when the scale and size match the cached ones within 0.001.
    QImage imageForScaleFactor(double scale) override;
    QImage imageForScaleFactor(double scale, const QSizeF& adjustedToSize) override;
    // The image's size plus the padding; zero without an image.
    QSizeF imageSize() const override;
    bool isEqualTo(const ImageProviderProtocol& other) const override;

    // How many times an image was rendered (the cache's effect).
    int renderCount() const { return renderCount_; }

    // The size of the content fitted into `size` less the padding: the
    // image's aspect kept, both sides rounded down. Empty when nothing fits.
    static QSizeF fittedContentSize(const QSizeF& imageSize, const Insets& padding, const QSizeF& size);

private:
    QImage render(double scale, const QSizeF* fittedTo);
    QImage sourceImage(double scale, const QSizeF& contentSize, const Insets& padding) const;

    ImageRef image_;
    QSizeF naturalSize_;
    std::shared_ptr<const PdfImageProviderStyles> styles_;
    bool hasCache_ = false;
    double cachedScaleFactor_ = 0;
    QSizeF cachedSize_;
    QImage cachedImage_;
    int renderCount_ = 0;
};

} // namespace qv
