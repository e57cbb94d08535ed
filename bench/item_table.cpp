// The item list with a folder of 100,000 children: the table given its styles
// and frame (as the report page is built: a sample row drawn, the layer pool
// filled for a window), a full rebuild cold
// (the first in a process that has painted text, as the application has by
// then) and warm, the first paint after each, the first wheel step, memory per
// item and the row objects alive,
// and per scroll step (wheel steps of one row, page jumps, jumps to random
// offsets) the time to update the visible window, realise rows and render the
// table at 1200x800. Median, 99th percentile and worst, wall and main-thread
// CPU, with the load average at the start.
//   bench_item_table [children] [steps]
#include "bench/BenchFigures.h"
#include "engine/items/FileItem.h"
#include "lists/items/ItemTableView.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/Transaction.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ItemTableViewStyles.h"
#include "uikit/styles/ReportPageStyles.h"

#include <QApplication>
#include <QPainter>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::bench;

namespace {

// Small blocks and the large ones malloc maps on their own (a list's slots
// of 100,000 items are one such block).
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Renders the table as the window would, into `canvas`.
void render(ItemTableView& table, QImage& canvas)
{
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    LayerRenderer::render(*table.rootLayer(), painter);
}

// One scroll step: the offset set (the visible window updated, rows
// realised) and the table rendered.
Sample scrollStep(ItemTableView& table, double y, QImage& canvas)
{
    return sampleOf([&] {
        table.scrollWidget().setLimitedScrollOffset({0, y}, false, nullptr);
        render(table, canvas);
    });
}

void report(const char* what, const std::vector<Sample>& samples)
{
    printTiming(what, timingOf(samples), &samples);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const size_t children = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 300;
    printLoadAverage();

    // By the time a list is built the application has painted text: the
    // font machinery's own start-up is not the list's.
    {
        QImage scratch(200, 40, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        painter.drawText(QPointF(4, 20), QStringLiteral("Quorvanta 123 KB"));
    }

    std::vector<Ref<Item>> items;
    std::vector<Item*> raw;
    items.reserve(children);
    for (size_t i = 0; i < children; ++i) {
        auto item = makeRef<FileItem>();
        item->setName("child file number " + std::to_string(i));
        item->setSizeInBytes((children - i) * 4096);
        item->setColor(RGBAMake(0x4C, 0x9F, 0xE8));
        raw.push_back(item.get());
        items.push_back(item);
    }

    ItemTableView table;
    const auto styles = ReportPageStylesShared()->summary()->itemTable();
    const QSize size(1200, 800);
    const Sample built = sampleOf([&] {
        table.setStyles(styles);
        table.setFrame(QRectF(QPointF(0, 0), QSizeF(size)));
    });
    // The window's backing store, painted before any list is shown.
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    const double rowHeight = table.styles()->rowHeight();
    const double fullHeight = rowHeight * double(children);
    const double lowest = -(fullHeight - size.height());
    std::printf("children %zu\n", children);

    const size_t heapBefore = heapInUse();
    const Sample cold = sampleOf([&] { table.rebuildWithItems(raw, true, nullptr, true); });
    const size_t heapAfter = heapInUse();
    const Sample coldPaint = sampleOf([&] { render(table, canvas); });
    const Sample firstWheel = scrollStep(table, -rowHeight, canvas);
    report("styles and frame given (page built)", {built});
    report("full rebuild, cold", {cold});
    report("first paint after it, cold", {coldPaint});
    report("first wheel step", {firstWheel});
    // The growth includes the window's rows' layer images (about 4 MB at
    // this size), whatever the number of items.
    std::printf("  %-46s %.1f bytes (heap growth over the rebuild / items)\n", "memory per item",
                double(heapAfter - heapBefore) / double(children));
    std::printf("  %-46s %zu after the rebuild\n", "row objects", table.itemList().madeItemViews().size());

    std::vector<Sample> warm, warmPaint, partial;
    for (int i = 0; i < 7; ++i) {
        table.rebuildWithItems({}, true, nullptr, true);
        table.scrollWidget().setLimitedScrollOffset({0, 0}, false, nullptr);
        warm.push_back(sampleOf([&] { table.rebuildWithItems(raw, true, nullptr, true); }));
        warmPaint.push_back(sampleOf([&] { render(table, canvas); }));
        partial.push_back(sampleOf([&] { table.rebuildWithItems(raw, false, nullptr, true); }));
    }
    report("full rebuild, warm", warm);
    report("first paint after it, warm", warmPaint);
    report("partial rebuild, same items", partial);

    std::vector<Sample> wheel, page, jumps;
    double y = 0;
    for (int i = 0; i < steps; ++i) {
        y -= rowHeight;
        wheel.push_back(scrollStep(table, y, canvas));
    }
    for (int i = 0; i < steps; ++i) {
        y = std::max(lowest, y - size.height());
        page.push_back(scrollStep(table, y, canvas));
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> offsets(lowest, 0);
    for (int i = 0; i < steps; ++i)
        jumps.push_back(scrollStep(table, offsets(random), canvas));
    report("wheel (one row)", wheel);
    report("page jump", page);
    report("random jump", jumps);
    std::printf("layers made by the pool %zu\n", table.itemLayerPool().createdCount());
    std::printf("row objects after the scrolling %zu\n", table.itemList().madeItemViews().size());
    return 0;
}
