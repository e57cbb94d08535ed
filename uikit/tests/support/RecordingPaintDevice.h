#pragma once
// Test helpers of the toolkit: a paint device that records the images drawn
// into it (target and source rectangles, clip), and saving screenshots.

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

namespace qv::test {

struct RecordedImageDraw {
    QRectF target;
    QRectF source;
};

class RecordingPaintDevice : public QPaintDevice {
public:
    explicit RecordingPaintDevice(QSize size = {400, 400});
    ~RecordingPaintDevice() override;
    QPaintEngine* paintEngine() const override;
    const std::vector<RecordedImageDraw>& draws() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize size_;
    std::unique_ptr<QPaintEngine> engine_;
};


} // namespace qv::test
