#include "chart/TPChartImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <vector>

#include <sys/mman.h>

#include <QPaintEngine>
#include <QPainter>

#include "platform/dispatch/Queue.h"

namespace qv {

namespace {

bool isWhole(double value)
{
    return std::isfinite(value) && value == std::round(value);
}

// Rows of the footprint grouped this many at a time: fewer rectangles to test
// segments against, at the price of a few pixels drawn again needlessly.
constexpr int kRowsPerBand = 4;
// Pixels around the flattened outline: a point of antialiasing and the
// flattening's own deviation from the curves the rasteriser follows.
constexpr int kMargin = 2;

// The target's pixels when it is an image of 32-bit pixels the painter draws
// into directly; null otherwise.
QImage* reachableTarget(const QPainter& painter)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    // A shared image would be copied on the first write, away from the one
    // the painter draws into.
    if (image->isNull() || image->depth() != 32 || !image->isDetached())
        return nullptr;
    return image;
}

int floorDivide(int value, int divisor)
{
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

// The view's logical pixels wholly inside `deviceRegion` (the target's
// pixels) for a view drawn at `ratio` with its origin at `offset`.
QRegion innerLogicalRegion(const QRegion& deviceRegion, int ratio, QPoint offset)
{
    QRegion logical;
    for (const QRect& rect : deviceRegion) {
        const QRect shifted = rect.translated(-offset);
        const int left = -floorDivide(-shifted.left(), ratio);
        const int top = -floorDivide(-shifted.top(), ratio);
        const int right = floorDivide(shifted.right() + 1, ratio) - 1;
        const int bottom = floorDivide(shifted.bottom() + 1, ratio) - 1;
        if (left <= right && top <= bottom)
            logical += QRect(QPoint(left, top), QPoint(right, bottom));
    }
    return logical;
}

// Copies `rect` (view logical pixels) between the view's images and the
// target, rows of whole pixels.
void copyPixels(const QImage& from, QPoint fromOrigin, QImage& to, QPoint toOrigin, const QRect& rect, int ratio)
{
    const int x = rect.x() * ratio, y = rect.y() * ratio;
    const size_t bytes = size_t(rect.width()) * size_t(ratio) * 4;
    for (int row = 0; row < rect.height() * ratio; ++row)
        std::memcpy(to.scanLine(y + row + toOrigin.y()) + size_t(x + toOrigin.x()) * 4,
                    from.constScanLine(y + row + fromOrigin.y()) + size_t(x + fromOrigin.x()) * 4, bytes);
}

bool samePixels(const QImage& a, QPoint aOrigin, const QImage& b, QPoint bOrigin, const QRect& rect, int ratio)
{
    const int x = rect.x() * ratio, y = rect.y() * ratio;
    const size_t bytes = size_t(rect.width()) * size_t(ratio) * 4;
    for (int row = 0; row < rect.height() * ratio; ++row)
        if (std::memcmp(a.constScanLine(y + row + aOrigin.y()) + size_t(x + aOrigin.x()) * 4,
                        b.constScanLine(y + row + bOrigin.y()) + size_t(x + bOrigin.x()) * 4, bytes)
            != 0)
            return false;
    return true;
}

} // namespace

struct TPChartImage::PixelMemory {
    explicit PixelMemory(size_t bytes) : capacity(bytes), done(touched.get_future().share())
    {
        data = static_cast<uchar*>(std::aligned_alloc(kHugePage, capacity));
#ifdef MADV_HUGEPAGE
        if (data)
            madvise(data, capacity, MADV_HUGEPAGE);
#endif
    }
    ~PixelMemory() { std::free(data); }
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;

    static constexpr size_t kHugePage = size_t(2) << 20;

    uchar* data = nullptr;
    size_t capacity = 0;
    std::atomic<bool> ready{false};
    std::promise<void> touched;
    std::shared_future<void> done;
};

void TPChartImage::waitForMemory() const
{
    if (memory_)
        memory_->done.wait();
}

bool TPChartImage::makeImages(QSize pixels, QImage::Format format)
{
    picture_ = QImage();
    backdrop_ = QImage();
    const size_t bytes = size_t(pixels.width()) * size_t(pixels.height()) * 4;
    if (bytes == 0)
        return false;
    if (!memory_ || 2 * bytes > memory_->capacity) {
        // Grown with room to spare and never shrunk: a window resized step by
        // step reuses the pixels it already has.
        const size_t page = PixelMemory::kHugePage;
        auto memory = std::make_shared<PixelMemory>((2 * bytes + bytes / 2 + page - 1) / page * page);
        if (!memory->data) {
            memory_.reset();
            return false;
        }
        memory_ = memory;
        dispatch::Queue::global().async([memory] {
            std::memset(memory->data, 0, memory->capacity);
            memory->ready.store(true, std::memory_order_release);
            memory->touched.set_value();
        });
    }
    if (!memory_->ready.load(std::memory_order_acquire))
        return false;
    const qsizetype line = qsizetype(pixels.width()) * 4;
    picture_ = QImage(memory_->data, pixels.width(), pixels.height(), line, format);
    backdrop_ = QImage(memory_->data + bytes, pixels.width(), pixels.height(), line, format);
    return true;
}

bool TPChartImage::paint(QPainter& painter, const QRegion& area, const QRect& frame, const Draw& draw)
{
    QImage* target = reachableTarget(painter);
    if (!target || painter.opacity() != 1.0 || frame.isEmpty())
        return false;
    const QTransform transform = painter.deviceTransform();
    const double scale = transform.m11();
    if (transform.type() > QTransform::TxScale || scale != transform.m22() || scale < 1.0 || scale > 8.0
        || !isWhole(scale) || !isWhole(transform.dx()) || !isWhole(transform.dy()))
        return false;
    const int ratio = int(scale);
    const QPoint offset(int(transform.dx()), int(transform.dy()));

    if (ratio != ratio_ || frame != frame_ || picture_.isNull() || picture_.format() != target->format()) {
        ratio_ = 0;
        if (!makeImages(frame.size() * ratio, target->format())) {
            wholeDamaged_ = true;
            return false;
        }
        ratio_ = ratio;
        frame_ = frame;
        wholeDamaged_ = true;
    }
    if (wholeDamaged_) {
        damage_ = QRegion(frame);
        wholeDamaged_ = false;
    }
    const QPoint origin = -frame.topLeft() * ratio;

    // The pixels the picture can be read from and written to: inside the
    // target, and inside what the painter may touch (a sibling over the view
    // keeps its own pixels).
    QRegion reachable = innerLogicalRegion(QRegion(target->rect()), ratio, offset) & frame & area;
    const QRegion systemClip = painter.paintEngine()->systemClip();
    if (!systemClip.isEmpty())
        reachable &= innerLogicalRegion(systemClip, ratio, offset);

    // Copied where neither the drawing nor the backdrop changed.
    QRegion copied;
    for (const QRect& rect : reachable - damage_)
        if (samePixels(*target, offset, backdrop_, origin, rect, ratio))
            copied += rect;
    const QRegion drawn = area - copied;
    const QRegion kept = drawn & reachable;
    for (const QRect& rect : kept)
        copyPixels(*target, offset, backdrop_, origin, rect, ratio);
    if (!drawn.isEmpty()) {
        painter.save();
        if (!copied.isEmpty())
            painter.setClipRegion(drawn, Qt::IntersectClip);
        draw(painter, drawn);
        painter.restore();
    }
    for (const QRect& rect : kept)
        copyPixels(*target, offset, picture_, origin, rect, ratio);
    for (const QRect& rect : copied)
        copyPixels(picture_, origin, *target, offset, rect, ratio);
    damage_ -= kept;
    lastDrawn_ = drawn;
    return true;
}

QRegion TPChartImage::footprint(const QPainterPath& path, QPointF centre, const QRect& within)
{
    if (path.isEmpty() || within.isEmpty())
        return {};
    const QTransform toView(1.0, 0.0, 0.0, -1.0, centre.x(), centre.y());
    const QList<QPolygonF> polygons = path.toSubpathPolygons(toView);
    const QRectF outline = toView.mapRect(path.boundingRect());
    if (!outline.isValid() || !std::isfinite(outline.top()) || !std::isfinite(outline.bottom()))
        return {};
    const double topLimit = std::max(outline.top(), double(within.top() - kMargin));
    const double bottomLimit = std::min(outline.bottom(), double(within.bottom() + kMargin));
    if (topLimit > bottomLimit)
        return {};
    const int top = int(std::floor(topLimit));
    const int rows = int(std::floor(bottomLimit)) - top + 1;
    std::vector<double> left(size_t(rows), INFINITY), right(size_t(rows), -INFINITY);
    auto extend = [&](int row, double a, double b) {
        if (row < top || row >= top + rows)
            return;
        left[size_t(row - top)] = std::min({left[size_t(row - top)], a, b});
        right[size_t(row - top)] = std::max({right[size_t(row - top)], a, b});
    };
    // Every edge widens the rows it crosses by its own stretch within each.
    for (const QPolygonF& polygon : polygons) {
        for (qsizetype i = 0; i + 1 < polygon.size(); ++i) {
            QPointF p = polygon[i], q = polygon[i + 1];
            if (p.y() > q.y())
                std::swap(p, q);
            const int first = std::max(top, int(std::floor(p.y())));
            const int last = std::min(top + rows - 1, int(std::floor(q.y())));
            const double dy = q.y() - p.y();
            for (int row = first; row <= last; ++row) {
                if (dy <= 0.0) {
                    extend(row, p.x(), q.x());
                    continue;
                }
                const double y0 = std::max(p.y(), double(row)), y1 = std::min(q.y(), double(row + 1));
                extend(row, p.x() + (y0 - p.y()) / dy * (q.x() - p.x()), p.x() + (y1 - p.y()) / dy * (q.x() - p.x()));
            }
        }
    }
    // Bands of rows, each as wide as its rows and their neighbours within
    // the margin.
    QList<QRect> rects;
    for (int band = top - kMargin; band < top + rows + kMargin; band += kRowsPerBand) {
        double l = INFINITY, r = -INFINITY;
        for (int row = band - kMargin; row < band + kRowsPerBand + kMargin; ++row) {
            if (row < top || row >= top + rows)
                continue;
            l = std::min(l, left[size_t(row - top)]);
            r = std::max(r, right[size_t(row - top)]);
        }
        if (l > r)
            continue;
        const QPoint topLeft(int(std::floor(l)) - kMargin, band);
        const QPoint bottomRight(int(std::floor(r)) + kMargin, band + kRowsPerBand - 1);
        const QRect rect = QRect(topLeft, bottomRight) & within;
        if (!rect.isEmpty())
            rects.push_back(rect);
    }
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}

} // namespace qv
