// What the chart costs on screen, on the million-item trees of
// bench_chart_layout, against one frame at 60 frames per second (16.7 ms):
// a full repaint at 1200 x 800 (pixel ratio 1 and 2) of the topmost view and
// of the 20 most crowded views, drawn directly and through the view's paint
// event (after a change and of the steady chart); one frame of the selected segment's glow; a
// hover step (move, hit test, selection change and what it repaints) over
// 10,000 random points; a drill down without animation (layout and full
// paint); frames of the drill-down expand, the blossom and the room a
// dragged-out item leaves (every moved segment recalculated, then a full
// repaint); an animated drill down and bubble up with every frame counted,
// the phase changes (the expand's or collapse's set-up, the final or parent
// layout) and the last frame included, both as the bench builds the
// animations itself and through the view's own navigation chain on a stepped
// clock (a frame from the start of one paint of the view to the start of the
// next); collecting a file inside the folder of a million files and putting
// it back through the view's removal and insertion chains, every frame
// counted the same way. Prints median, 99th percentile and
// worst in milliseconds, wall and main-thread CPU, and the frames over
// 16.7 ms. The trees: the random one, the folder of a million files, and
// that folder under a parent with a few siblings (where drilling into it and
// bubbling out of it are real).
//   bench_chart_view [items] [seed]

#include "bench/BenchFigures.h"
#include "bench/ChartBenchTrees.h"
#include "chart/ColorSchemeFromStyles.h"
#include "chart/TPRing.h"
#include "chart/TPSimpleAnimationView.h"
#include "chart/TreePieView.h"
#include "chart/animation/TPBlossomAnimation.h"
#include "chart/animation/TPSegmentCollapseAnimation.h"
#include "chart/animation/TPSegmentExpandAnimation.h"
#include "chart/animation/TPSegmentRoomAnimation.h"
#include "chart/tests/support/ChartFixtures.h"
#include "uikit/controls/IXMouseEvent.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ReportPageStyles.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/layers/MediaClock.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <chrono>
#include <functional>
#include <map>
#include <tuple>

using namespace qv;
using namespace qv::bench;

namespace {

// Frames of the view's own navigation chain as the application runs it, on a
// stepped clock: a frame is the time from the start of one paint of the view
// to the start of the next (the paint and whatever the chain did before the
// next one: a step, a phase change, the final layout), and the last runs to
// the chain's completion. Paints come one per frame, as each step refreshes
// the view.
class FrameClock final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            mark();
        return false;
    }

    void mark()
    {
        const double cpu = threadCpuMilliseconds();
        const auto now = std::chrono::steady_clock::now();
        if (started_)
            frames.push_back({std::chrono::duration<double, std::milli>(now - wall_).count(), cpu - cpu_});
        started_ = true;
        wall_ = now;
        cpu_ = cpu;
    }

    std::vector<Sample> frames;

private:
    bool started_ = false;
    std::chrono::steady_clock::time_point wall_;
    double cpu_ = 0;
};

// Runs `start` with a frame clock on the view, then the application's loop
// (the main queue drained, events processed, and one display frame stepped
// first when `stepFrames`) while `running`; every frame goes into `frames`,
// the last one running to the paint after the end.
void recordFrames(TreePieView& view, const std::function<void()>& start, const std::function<bool()>& running,
                  bool stepFrames, std::vector<Sample>& frames)
{
    ManualClockScope clock;
    FrameClock frameClock;
    view.installEventFilter(&frameClock);
    frameClock.mark();
    start();
    while (running()) {
        if (stepFrames)
            MediaClock::advanceFrames(1);
        dispatch::MainLoop::drain();
        QApplication::processEvents();
    }
    QApplication::processEvents(); // the last frame's paint
    frameClock.mark();
    view.removeEventFilter(&frameClock);
    frames.insert(frames.end(), frameClock.frames.begin(), frameClock.frames.end());
}

// One animated navigation of `view` to `to`, every frame into `frames`. The
// second phase is posted to the main queue, which the application's event
// loop drains.
void chainFrames(TreePieView& view, chart_test::SelectingDelegate& delegate, DirectoryItem* to, std::vector<Sample>& frames)
{
    delegate.navigationComplete = false;
    recordFrames(
        view, [&] { view.setCurrentDirectory(to, {}, {}, true); }, [&] { return !delegate.navigationComplete; },
        false, frames);
}

// Every frame of collecting `item` (collect) or putting it back, through the
// view's own removal or insertion chain on a stepped clock, as the report page
// runs them: the item's flag set first, then the chart told.
void manipulationFrames(TreePieView& view, Item* item, bool collect, std::vector<Sample>& frames)
{
    const auto start = [&] {
        item->setCollected(collect);
        if (collect)
            view.removeItem(item, false);
        else
            view.insertItem(item, false);
        QApplication::processEvents();
    };
    recordFrames(view, start, [&] { return view.isManipulating(); }, true, frames);
}

void report(const char* what, const std::vector<Sample>& samples)
{
    printTiming(what, timingOf(samples), &samples);
}

// An image standing for the window's backing store at the ratio: made and
// touched once, as a window's is, so that no figure pays for fresh memory.
QImage& backingImage(const TreePieView& view, double ratio)
{
    static std::map<std::tuple<int, int, double>, QImage> images;
    const QSize size(int(view.width() * ratio), int(view.height() * ratio));
    QImage& image = images[{size.width(), size.height(), ratio}];
    if (image.isNull()) {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
    }
    return image;
}

// Paints the view as a window repaint would, into an image at the ratio.
Sample fullPaint(TreePieView& view, double ratio)
{
    QImage& image = backingImage(view, ratio);
    return sampleOf([&] {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        view.drawChart(painter, QRectF(view.rect()));
    });
}

// Paints the view through its own paint event into an image at the ratio, as
// a window's backing store would be painted: what a repaint of the steady
// chart costs (the first one after a change also draws what changed).
Sample viewRepaint(TreePieView& view, double ratio)
{
    QImage& image = backingImage(view, ratio);
    image.fill(Qt::transparent);
    return sampleOf([&] { view.render(&image); });
}

// Directories by the number of segments they get, most first.
std::vector<DirectoryItem*> mostCrowded(TreePieView& view, DirectoryItem* root, size_t count)
{
    std::vector<DirectoryItem*> directories;
    collectDirectories(root, directories);
    std::stable_sort(directories.begin(), directories.end(),
                     [](const DirectoryItem* a, const DirectoryItem* b) { return a->sizeInBytes() > b->sizeInBytes(); });
    directories.resize(std::min<size_t>(directories.size(), 400));
    std::vector<std::pair<size_t, DirectoryItem*>> crowded;
    for (DirectoryItem* directory : directories) {
        view.setCurrentDirectory(directory, {}, {}, false);
        crowded.emplace_back(view.segments().size(), directory);
    }
    std::stable_sort(crowded.begin(), crowded.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<DirectoryItem*> result;
    for (size_t i = 0; i < crowded.size() && i < count; ++i)
        result.push_back(crowded[i].second);
    return result;
}

// The frames of one expand or collapse: its set-up, which lays the target
// out, goes into the first frame, a phase change.
template <typename Animation>
void phaseFrames(TreePieView& view, DirectoryItem* from, DirectoryItem* to, std::vector<Sample>& frames,
                 std::vector<Sample>& phaseChanges)
{
    std::unique_ptr<Animation> animation;
    const Sample setUp = sampleOf([&] { animation = std::make_unique<Animation>(view, from, to); });
    for (double v : {0.0, 0.2, 0.4, 0.6, 0.8, 1.0}) {
        Sample frame = sampleOf([&] { animation->setCurrentProgress(v); }) + fullPaint(view, 1.0);
        if (v == 0.0) {
            frame = frame + setUp;
            phaseChanges.push_back(frame);
        }
        frames.push_back(frame);
    }
}

// Every frame of an animated drill down from `from` into `into` and of the
// bubble up back: the fade-out and fade-in frames as full repaints, the
// expand's and the collapse's set-up counted into the frame that follows
// them, the final and the parent layout into the last frame of their phase.
void navigationFrames(TreePieView& view, DirectoryItem* from, DirectoryItem* into, std::vector<Sample>& down,
                      std::vector<Sample>& up, std::vector<Sample>& phaseChanges)
{
    view.setCurrentDirectory(from, {}, {}, false);
    for (int i = 0; i < 12; ++i) // the fade-out: the chart repainted as segments fade
        down.push_back(fullPaint(view, 1.0));
    phaseFrames<TPSegmentExpandAnimation>(view, from, into, down, phaseChanges);
    const Sample last = sampleOf([&] { view.setCurrentDirectory(into, {}, {}, false); }) + fullPaint(view, 1.0);
    down.push_back(last);
    phaseChanges.push_back(last);

    phaseFrames<TPSegmentCollapseAnimation>(view, into, from, up, phaseChanges);
    const Sample parent = sampleOf([&] { view.setCurrentDirectory(from, {}, {}, false); }) + fullPaint(view, 1.0);
    up.push_back(parent);
    phaseChanges.push_back(parent);
    for (int i = 0; i < 12; ++i) // the fade-in
        up.push_back(fullPaint(view, 1.0));
}

void run(const char* title, const Ref<DirectoryItem>& root, long items, DirectoryItem* drillInto = nullptr)
{
    std::printf("%s: %ld items\n", title, items);
    NormalColorScheme scheme;
    FillColorSchemeFromStyles(scheme, *ReportPageStylesShared());
    scheme.cacheColorsRecursivelyFromDirectory(root.get());

    QWidget window;
    window.resize(1200, 800);
    auto* view = new TreePieView(&window);
    view->setGeometry(0, 0, 1200, 800);
    chart_test::SelectingDelegate delegate;
    view->setDelegate(&delegate);
    view->setColorScheme(&scheme);
    view->setScaledDiameter(800 - 72);
    view->setTopmostDirectory(root.get());
    window.show();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();

    std::vector<DirectoryItem*> views{root.get()};
    for (DirectoryItem* directory : mostCrowded(*view, root.get(), 20))
        if (directory != drillInto)
            views.push_back(directory);
    if (drillInto)
        views.push_back(drillInto);
    view->setCurrentDirectory(root.get(), {}, {}, false);
    std::printf("  (topmost view: %zu segments)\n", view->segments().size());

    for (double ratio : {1.0, 2.0}) {
        std::vector<Sample> times;
        for (DirectoryItem* directory : views) {
            view->setCurrentDirectory(directory, {}, {}, false);
            for (int i = 0; i < 3; ++i)
                times.push_back(fullPaint(*view, ratio));
        }
        report(ratio == 1.0 ? "full repaint, pixel ratio 1" : "full repaint, pixel ratio 2", times);
    }
    // The same views through the view's paint event: the first repaint at
    // the ratio (which makes whatever the view keeps at that ratio), the first
    // repaint after each change of view, then repaints of the steady chart.
    for (double ratio : {1.0, 2.0}) {
        std::vector<Sample> atRatio, first, steady;
        for (DirectoryItem* directory : views) {
            view->setCurrentDirectory(directory, {}, {}, false);
            (atRatio.empty() ? atRatio : first).push_back(viewRepaint(*view, ratio));
            for (int i = 0; i < 3; ++i)
                steady.push_back(viewRepaint(*view, ratio));
        }
        const bool one = ratio == 1.0;
        report(one ? "first view repaint at ratio 1" : "first view repaint at ratio 2", atRatio);
        report(one ? "view repaint after a change, ratio 1" : "view repaint after a change, ratio 2", first);
        report(one ? "view repaint, steady chart, ratio 1" : "view repaint, steady chart, ratio 2", steady);
    }

    // One frame of the glow: the area of the selected segment repainted (the
    // chart below it, then the glow).
    view->setCurrentDirectory(root.get(), {}, {}, false);
    TPSegmentRef largest;
    for (const TPSegmentRef& segment : view->segments())
        if (!segment->isBlackHole() && (!largest || segment->bounds().width() * segment->bounds().height()
                                                        > largest->bounds().width() * largest->bounds().height()))
            largest = segment;
    if (largest) {
        view->selectItem(largest->item());
        TPSimpleAnimationView* glow = view->simpleAnimationView();
        const QRect area = glow->pulsationRect();
        std::vector<Sample> times;
        for (int i = 0; i < 60; ++i)
            times.push_back(sampleOf([&] { glow->repaint(area); }));
        report("glow frame of the largest segment", times);
    }

    // Hovering: random points over the chart square.
    std::mt19937_64 random(3);
    const QPointF centre = view->calculateCenterPoint();
    const double radius = view->rings().back()->upper();
    std::uniform_real_distribution<double> offset(-radius, radius);
    std::vector<Sample> times;
    for (int i = 0; i < 10000; ++i) {
        const QPointF point(centre.x() + offset(random), centre.y() + offset(random));
        const QMouseEvent move(QEvent::MouseMove, point, view->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                               Qt::NoModifier);
        times.push_back(sampleOf([&] { view->mouseMoved(IXMouseEvent(move, view)); }));
    }
    report("hover step (10,000 random points)", times);
    view->selectItem(nullptr);

    times.clear();
    for (DirectoryItem* directory : views) {
        view->setCurrentDirectory(root.get(), {}, {}, false);
        times.push_back(sampleOf([&] {
            view->setCurrentDirectory(directory, {}, {}, false);
            view->repaint();
        }));
    }
    report("drill down without animation (layout, full paint)", times);
    if (drillInto) {
        times.clear();
        for (int i = 0; i < 7; ++i) {
            view->setCurrentDirectory(root.get(), {}, {}, false);
            times.push_back(sampleOf([&] {
                view->setCurrentDirectory(drillInto, {}, {}, false);
                view->repaint();
            }));
        }
        report("drill down into the big folder (no animation)", times);
        std::vector<Sample> down, up, phaseChanges;
        for (int i = 0; i < 3; ++i)
            navigationFrames(*view, root.get(), drillInto, down, up, phaseChanges);
        report("animated drill down, every frame", down);
        report("animated bubble up, every frame", up);
        report("  of which the phase changes and last frames", phaseChanges);
        std::vector<Sample> chainDown, chainUp;
        for (int i = 0; i < 3; ++i) {
            view->setCurrentDirectory(root.get(), {}, {}, false);
            QApplication::processEvents();
            chainFrames(*view, delegate, drillInto, chainDown);
            chainFrames(*view, delegate, root.get(), chainUp);
        }
        report("drill down through the view's chain, every frame", chainDown);
        report("bubble up through the view's chain, every frame", chainUp);

        // Collecting inside the big folder, shown as the current directory:
        // a file large enough for a segment of its own (a twentieth of the
        // folder, first among the files) and one from the middle of the
        // files, too small for one, each collected and put back three times.
        auto big = makeRef<FileItem>();
        big->setName("big");
        big->setSizeInBytes(drillInto->sizeInBytes() / 20);
        drillInto->insertObject(big, 0);
        root->calculateSizeInBytesRecursively();
        scheme.cacheColorsRecursivelyFromDirectory(root.get());
        Item* middle = drillInto->childItems()[drillInto->childCount() / 2].get();
        for (Item* item : {static_cast<Item*>(big.get()), middle}) {
            view->setCurrentDirectory(drillInto, {}, {}, false);
            QApplication::processEvents();
            std::vector<Sample> collect, putBack;
            for (int i = 0; i < 3; ++i) {
                manipulationFrames(*view, item, true, collect);
                manipulationFrames(*view, item, false, putBack);
            }
            const bool large = item == big.get();
            report(large ? "collecting a large file of the big folder, every frame"
                         : "collecting a small file of the big folder, every frame",
                   collect);
            report(large ? "putting the large file back, every frame" : "putting the small file back, every frame",
                   putBack);
        }
        drillInto->removeObjectFromChildItems(big.get());
        root->calculateSizeInBytesRecursively();
    }

    // Animation frames on the same views: each frame moves what the
    // animation moves, then the whole chart is painted as the window would.
    std::vector<Sample> expand, blossom, room;
    const double steps[] = {0.1, 0.3, 0.5, 0.7, 0.9};
    for (DirectoryItem* directory : views) {
        view->setCurrentDirectory(directory, {}, {}, false);
        // What a drill down expands and what a drag takes out: the largest
        // child with a segment of its own.
        DirectoryItem* childDirectory = nullptr;
        Item* child = nullptr;
        for (const TPSegmentRef& segment : view->segments()) {
            Item* item = segment->item();
            if (segment->ring()->index() != 1 || segment->isBlackHole() || item->specialType() != SpecialType::None)
                continue;
            if (!child)
                child = item;
            if (!childDirectory && item->isDirectory())
                childDirectory = static_cast<DirectoryItem*>(item);
        }
        if (childDirectory) {
            std::vector<TPRingRef> saved;
            for (const TPRingRef& ring : view->rings())
                saved.push_back(ring->copy());
            TPSegmentExpandAnimation animation(*view, directory, childDirectory);
            for (double v : steps)
                expand.push_back(sampleOf([&] { animation.setCurrentProgress(v); }) + fullPaint(*view, 1.0));
            view->replaceRings(saved);
            view->setCurrentDirectory(directory, {}, {}, false);
        }
        {
            TPBlossomAnimation animation(*view);
            for (double v : steps)
                blossom.push_back(sampleOf([&] { animation.setCurrentProgress(v); }) + fullPaint(*view, 1.0));
        }
        if (child) {
            // As the removal chain does: the item collected, the layout
            // rebuilt without it, then the room closes.
            child->setCollected(true);
            view->rebuild();
            {
                TPSegmentRemoveAnimation animation(*view, child, false);
                for (double v : steps)
                    room.push_back(sampleOf([&] { animation.setCurrentProgress(v); }) + fullPaint(*view, 1.0));
            }
            child->setCollected(false);
            view->rebuild();
        }
    }
    if (!expand.empty())
        report("expand frame (drill down)", expand);
    report("blossom frame", blossom);
    if (!room.empty())
        report("room frame (an item dragged out)", room);
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    DialogSkinInitialize(TPRingTable::outerRadius());
    const long items = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const unsigned seed = argc > 2 ? unsigned(std::atol(argv[2])) : 1;
    printLoadAverage();
    forEachTree(items, seed, [&](const char* title, const Ref<DirectoryItem>& root, DirectoryItem* drillInto) {
        run(title, root, items, drillInto);
    });
    return 0;
}
