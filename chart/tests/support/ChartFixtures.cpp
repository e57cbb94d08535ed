/*
 * Prepares what chart tests run on: skin values and texts set once per process, a colour scheme, a
 * window holding a chart view, and two trees whose sizes each add up to 1000. Constructing a
 * ChartWindow sets up skin, scheme and view; show() then colours a tree and hands it to the view,
 * and grab() and centreOf() read the result back. A QApplication must exist before a ChartWindow
 * is made, since it creates widgets.
 */
#include "chart/tests/support/ChartFixtures.h"

#include <QApplication>
#include <QPalette>

#include "chart/ColorSchemeFromStyles.h"
#include "chart/TPRing.h"
#include "chart/TreePieView.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "uikit/skin/DialogSkin.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/CommonStyles.h"
#include "uikit/styles/ReportPageStyles.h"

namespace qv::chart_test {

void initializeChartSkin()
{
    // The static's initializer runs on the first call only, so every fixture can call this without
    // repeating the setup.
    static const bool done = [] {
        DialogSkinInitialize(TPRingTable::outerRadius());
        setTextProvider(test::englishTexts());
        return true;
    }();
    (void)done;
}

std::unique_ptr<NormalColorScheme> makeColorScheme()
{
    auto scheme = std::make_unique<NormalColorScheme>();
    FillColorSchemeFromStyles(*scheme, *ReportPageStylesShared());
    return scheme;
}

void SelectingDelegate::treePieViewUserDidSelectItem(TreePieView* view, Item* item)
{
    view->selectItem(item);
}

ChartWindow::ChartWindow(QSize size, double diameter)
    : window(std::make_unique<QWidget>()), scheme(makeColorScheme())
{
    initializeChartSkin();
    window->setWindowTitle(QStringLiteral("chart"));
    window->resize(size);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, CommonStylesShared()->backgroundColor());
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    // The window owns the view as its Qt parent, so the plain pointer needs no delete.
    view = new TreePieView(window.get());
    view->setGeometry(QRect(QPoint(0, 0), size));
    view->setColorScheme(scheme.get());
    view->setScaledDiameter(diameter);
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::show(DirectoryItem* root)
{
    root->setIsTopmostDirectory(true);
    // Colours are cached first, so they are ready when the view receives the tree.
    scheme->cacheColorsRecursivelyFromDirectory(root);
    view->setTopmostDirectory(root);
    view->setCurrentDirectory(root, {}, {}, false);
}

QImage ChartWindow::grab() const
{
    // RGB32 has no alpha and gives every grab one pixel layout, whatever the platform's pixmap
    // uses.
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QPointF ChartWindow::centreOf(const Item* item) const
{
    const TPSegmentRef segment = view->segmentFromItem(item);
    // An item without a segment yields (0, 0), which is also the view's top left corner.
    if (!segment)
        return {};
    const QPointF point = segment->calculateCenterPoint();
    const QPointF centre = view->calculateCenterPoint();
    // The segment's point is an offset from the chart centre with y upwards, while widget y runs
    // downwards: centre (300, 300) and offset (100, 50) give (400, 250).
    return {centre.x() + point.x(), centre.y() - point.y()};
}

Ref<DirectoryItem> makeTreeF1()
{
    using fixture::directory;
    using fixture::file;
    Ref<DirectoryItem> c = directory("C");
    // 24 x 4 = 96; each file is 0.004 of the root's 1000, just under 1/240 (about 0.00417).
    for (int i = 0; i < 24; ++i)
        c->addObjectToChildItems(file("c" + std::to_string(i + 1), 4));
    Ref<DirectoryItem> root = directory("R", {
        directory("A", {file("a1", 400), file("a2", 200)}),
        file("B", 300),
        c,
        file("D", 4),
    });
    fixture::finish(root.get());
    root->setIsTopmostDirectory(true);
    return root;
}

Ref<DirectoryItem> makeTreeF2()
{
    using fixture::directory;
    using fixture::file;
    Ref<DirectoryItem> root = directory("R", {file("X", 990)});
    // 990 + 5 x 2 = 1000, so each small file is 0.002 of the root.
    for (int i = 0; i < 5; ++i)
        root->addObjectToChildItems(file("f" + std::to_string(i + 1), 2));
    fixture::finish(root.get());
    root->setIsTopmostDirectory(true);
    return root;
}

} // namespace qv::chart_test
