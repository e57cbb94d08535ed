// Frames per second of the layer kit drawing a sunburst-like scene: 5,000
// shape layers (annular sectors in rings around a centre disc) at 1200x800,
// redrawn whole every frame as a host widget does.
//   bench_layer_render [layers] [seconds-per-case]

#include "platform/layers/Animation.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/Transaction.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

using namespace qv;

namespace {

// Builds a chart of annular sectors under one root layer, then times how often the renderer can
// draw it into a single in-memory image. For the filled and then the stroked case, main makes a
// fresh scene and measures it three times: unchanged, animated, and with new paths set before each
// frame. The scene lists its segments beside the layer tree, so the later cases change the very
// layers the root draws. The order counts: the animations come off before the paths case, or its
// figure would include them.
QPainterPath sector(double inner, double outer, double startTurn, double sizeTurn)
{
    // Qt counts arc angles counterclockwise from three o'clock, so the minus signs make turns run
    // clockwise: startTurn 0.25 becomes -90 degrees, six o'clock.
    const double a0 = -360.0 * startTurn, sweep = -360.0 * sizeTurn;
    const QRectF o(-outer, -outer, 2 * outer, 2 * outer), i(-inner, -inner, 2 * inner, 2 * inner);
    QPainterPath path;
    path.arcMoveTo(o, a0);
    path.arcTo(o, a0, sweep);
    // The inner arc runs backwards from where the outer one ended; arcTo joins the two with a
    // straight edge, and closeSubpath draws the other edge.
    path.arcTo(i, a0 + sweep, -sweep);
    path.closeSubpath();
    return path;
}

struct Scene {
    LayerPtr root;
    LayerPtr chart;
    std::vector<std::shared_ptr<ShapeLayer>> segments;
};

// Rings of growing segment counts, like a tree whose folders split further out.
Scene makeScene(int count, bool stroked)
{
    Scene scene;
    ScopedTransaction transaction(ScopedTransaction::WithoutActions);
    scene.root = Layer::create();
    scene.root->setAnchorPoint({0, 0});
    scene.root->setBounds({0, 0, 1200, 800});
    scene.root->setBackgroundColor(QColor(0x31, 0x3A, 0x45));
    scene.chart = Layer::create();
    // Sectors are drawn around (0, 0), so the bounds run from -380 to 380; the outermost ring ends
    // at radius 372 and fits.
    scene.chart->setBounds({-380, -380, 760, 760});
    scene.chart->setPosition({600, 400});
    scene.root->addSublayer(scene.chart);
    const int rings = 8;
    double weights = 0;
    for (int r = 0; r < rings; ++r)
        weights += std::pow(2.2, r);
    int made = 0;
    for (int r = 0; r < rings && made < count; ++r) {
        // Ring sizes grow by 2.2 and are rounded; the last ring takes what is left, so the total
        // is exactly count. For 5,000 the rings get 11, 24, 53, 117, 257, 565, 1242 and 2731. With
        // a small count the inner rings may get 0 and stay empty.
        const int n = r == rings - 1 ? count - made : int(count * std::pow(2.2, r) / weights + 0.5);
        const double inner = 70 + r * 38, outer = inner + 36;
        for (int s = 0; s < n; ++s, ++made) {
            auto layer = ShapeLayer::create();
            layer->setAnchorPoint({0, 0});
            // Each segment fills 92% of its share of the ring, which leaves a gap: with 11 in a
            // ring, about 30.1 of 32.7 degrees.
            layer->setPath(sector(inner, outer, double(s) / n, 0.92 / n));
            layer->setFillColor(QColor::fromHsvF(float(std::fmod(s * 0.618 / n + r * 0.1, 1.0)), 0.55f, 0.85f));
            if (stroked) {
                layer->setStrokeColor(QColor(0, 0, 0, 90));
                layer->setLineWidth(1.0);
            }
            scene.chart->addSublayer(layer);
            scene.segments.push_back(layer);
        }
    }
    return scene;
}

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Rate {
    double wall;    // frames per second of real time
    double cpu;     // frames per second of processor time: what an idle core would give
};

// The clock is checked before a frame, so the last one may end after the limit; the rates
// therefore divide by the time really taken. The work of perFrame counts as part of the frame.
Rate framesPerSecond(Layer& root, QImage& target, double seconds, const std::function<void(int)>& perFrame = {})
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = processSeconds();
    int frames = 0;
    while (timer.nsecsElapsed() < qint64(seconds * 1e9)) {
        if (perFrame)
            perFrame(frames);
        // The image is reused, so without this a frame would blend over the one before.
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        LayerRenderer::render(root, painter);
        ++frames;
    }
    return {frames / (double(timer.nsecsElapsed()) * 1e-9), frames / (processSeconds() - cpuStart)};
}

void report(const char* kind, const char* what, Rate rate)
{
    std::printf("%-20s %-24s %7.1f frames/s  (%7.1f per CPU second)\n", kind, what, rate.wall, rate.cpu);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to precede QApplication, which picks its platform plugin while it is constructed. A
    // value already set is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    QImage target(1200, 800, QImage::Format_ARGB32_Premultiplied);

    std::printf("layer render benchmark: %d shape layers at 1200x800, whole frame redrawn\n", count);
    for (bool stroked : {false, true}) {
        Scene scene = makeScene(count, stroked);
        const char* kind = stroked ? "filled and stroked" : "filled";
        report(kind, "static scene", framesPerSecond(*scene.root, target, seconds));

        // The whole chart turning, every segment's opacity animating.
        auto spin = BasicAnimation::make("transform.rotation.z", 0.0, 2 * std::numbers::pi, 2.0);
        spin->setRepeatCount(RepeatForever);
        scene.chart->addAnimation(*spin, "spin");
        for (size_t i = 0; i < scene.segments.size(); ++i) {
            // The last argument steps from 1.0 to 1.6 by index, so neighbouring segments don't
            // fade in step.
            auto fade = BasicAnimation::make("opacity", 1.0, 0.3, 1.0 + double(i % 7) / 10.0);
            fade->setAutoreverses(true);
            fade->setRepeatCount(RepeatForever);
            scene.segments[i]->addAnimation(*fade, "fade");
        }
        report(kind, "all layers animating", framesPerSecond(*scene.root, target, seconds));
        scene.chart->removeAllAnimations();
        for (const auto& segment : scene.segments)
            segment->removeAllAnimations();

        // Every path recomputed each frame, as the chart's navigation animations do.
        std::vector<QPainterPath> paths;
        // Each frame scales these originals, not the paths of the frame before, so the growth
        // stays within 5% either way and doesn't add up.
        for (const auto& segment : scene.segments)
            paths.push_back(segment->path());
        const Rate rate = framesPerSecond(*scene.root, target, seconds, [&](int frame) {
            const double grow = 1.0 + 0.05 * std::sin(frame * 0.1);
            for (size_t i = 0; i < scene.segments.size(); ++i)
                scene.segments[i]->setPath(QTransform::fromScale(grow, grow).map(paths[i]));
        });
        report(kind, "new paths every frame", rate);
    }
    return 0;
}
