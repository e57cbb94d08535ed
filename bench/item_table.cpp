// The item list with a folder of 100,000 children: time of a full rebuild,
// memory per row object, and per scroll step (wheel steps of one row, page
// jumps, jumps to random offsets) the time to update the visible window,
// realise rows and render the table at 1200x800.
//   bench_item_table [children] [steps]
#include "engine/items/FileItem.h"
#include "lists/items/ItemTableView.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/Transaction.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ItemTableViewStyles.h"
#include "uikit/styles/ReportPageStyles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace qv;

namespace {

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

struct Figures {
    double worstMs = 0;
    double totalMs = 0;
    double worstRenderMs = 0;
    double totalRenderMs = 0;
    int steps = 0;
};

void scrollStep(ItemTableView& table, double y, QImage& canvas, Figures& figures)
{
    QElapsedTimer timer;
    timer.start();
    table.scrollWidget().setLimitedScrollOffset({0, y}, false, nullptr);
    const double updateMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    LayerRenderer::render(*table.rootLayer(), painter);
    painter.end();
    const double renderMs = timer.nsecsElapsed() / 1e6;
    figures.worstMs = std::max(figures.worstMs, updateMs + renderMs);
    figures.totalMs += updateMs + renderMs;
    figures.worstRenderMs = std::max(figures.worstRenderMs, renderMs);
    figures.totalRenderMs += renderMs;
    ++figures.steps;
}

void print(const char* name, const Figures& f)
{
    std::printf("%-22s %6d steps  mean %6.3f ms (render %6.3f)  worst %6.3f ms (render %6.3f)\n", name, f.steps,
                f.totalMs / f.steps, f.totalRenderMs / f.steps, f.worstMs, f.worstRenderMs);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const size_t children = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 300;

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
    table.setStyles(ReportPageStylesShared()->summary()->itemTable());
    const QSize size(1200, 800);
    table.setFrame(QRectF(QPointF(0, 0), QSizeF(size)));

    const size_t heapBefore = heapInUse();
    QElapsedTimer timer;
    timer.start();
    table.rebuildWithItems(raw, true, nullptr, true);
    const double rebuildMs = timer.nsecsElapsed() / 1e6;
    const size_t heapAfter = heapInUse();
    std::printf("children %zu\n", children);
    std::printf("full rebuild           %8.2f ms\n", rebuildMs);
    std::printf("memory per row object  %8.1f bytes (heap growth over the rebuild / rows)\n",
                double(heapAfter - heapBefore) / double(children));
    timer.restart();
    table.rebuildWithItems(raw, false, nullptr, true);
    std::printf("partial rebuild (same) %8.2f ms\n", timer.nsecsElapsed() / 1e6);

    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    const double rowHeight = table.styles()->rowHeight();
    const double fullHeight = rowHeight * double(children);
    const double lowest = -(fullHeight - size.height());

    Figures wheel;
    double y = 0;
    for (int i = 0; i < steps; ++i) {
        y -= rowHeight;
        scrollStep(table, y, canvas, wheel);
    }
    Figures page;
    for (int i = 0; i < steps; ++i) {
        y = std::max(lowest, y - size.height());
        scrollStep(table, y, canvas, page);
    }
    Figures jumps;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> offsets(lowest, 0);
    for (int i = 0; i < steps; ++i)
        scrollStep(table, offsets(random), canvas, jumps);

    print("wheel (one row)", wheel);
    print("page jump", page);
    print("random jump", jumps);
    std::printf("layers made by the pool %zu\n", table.itemLayerPool().createdCount());
    return 0;
}
