/*
 * A QPainter opened on this device draws into an engine that paints nothing and instead keeps the
 * target and source rectangle of image and pixmap draws. The device owns the engine, hands it out
 * through paintEngine() and gives the list back through draws(), in drawing order.
 */
#include "uikit/tests/support/RecordingPaintDevice.h"

#include <QDir>

namespace qv::test {

namespace {

class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF& target, const QPixmap&, const QRectF& source) override
    {
        draws.push_back({target, source});
    }
    void drawImage(const QRectF& target, const QImage&, const QRectF& source, Qt::ImageConversionFlags) override
    {
        draws.push_back({target, source});
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<RecordedImageDraw> draws;
};

} // namespace

RecordingPaintDevice::RecordingPaintDevice(QSize size) : size_(size), engine_(std::make_unique<RecordingEngine>()) {}

RecordingPaintDevice::~RecordingPaintDevice() = default;

QPaintEngine* RecordingPaintDevice::paintEngine() const { return engine_.get(); }

const std::vector<RecordedImageDraw>& RecordingPaintDevice::draws() const
{
    // The cast holds because the constructor puts a RecordingEngine into engine_. The reference
    // stays good while the device lives.
    return static_cast<RecordingEngine*>(engine_.get())->draws;
}

int RecordingPaintDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return size_.width();
    case PdmHeight: return size_.height();
    case PdmWidthMM: return size_.width() / 4;
    case PdmHeightMM: return size_.height() / 4;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return 96;
    case PdmDevicePixelRatio: return 1;
    // Qt wants this ratio in its fixed-point scale; the bare scale means 1, in step with
    // PdmDevicePixelRatio.
    case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    case PdmDepth: return 32;
    case PdmNumColors: return 0;
    }
    return 0;
}

} // namespace qv::test
