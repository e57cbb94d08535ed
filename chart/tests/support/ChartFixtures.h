#pragma once
// What the chart's tests, tools and benchmarks share: the skin values and the
// colour scheme as the application sets them up, a window in the page's
// background colour holding a chart view, and the fixture trees.

#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "chart/NormalColorScheme.h"
#include "chart/TreePieViewDelegate.h"
#include "engine/items/DirectoryItem.h"

namespace qv {

class TreePieView;

namespace chart_test {

// The start-up skin values the chart reads (size label, callouts), once.
void initializeChartSkin();
// The colour scheme filled from the report page's styles.
std::unique_ptr<NormalColorScheme> makeColorScheme();

// Hears a chart's calls and does nothing with them: test delegates override
// only what they watch.
class IgnoringChartEvents : public TreePieViewDelegate {
public:
    void treePieViewUserDidSelectItem(TreePieView*, Item*) override {}
    void treePieViewDidRequestRefreshSelection(TreePieView*) override {}
    void treePieViewUserDidClickItem(TreePieView*, Item*) override {}
    void treePieViewUserDidCommandClickItem(TreePieView*, Item*) override {}
    void treePieViewUserDidStartDraggingItem(TreePieView*, Item*, QPointF, const QEvent*) override {}
    void treePieViewUserWillRequestContextMenu(TreePieView*) override {}
    void treePieViewMouseDidExit(TreePieView*) override {}
    void treePieViewMouseDidFirstMove(TreePieView*) override {}
    void treePieViewDrillDownAnimationDidFadeOut(TreePieView*) override {}
    void treePieViewNavigationAnimationDidComplete(TreePieView*) override {}
    void treePieViewWantsBlockUserInput(TreePieView*) override {}
    void treePieViewWantsUnblockUserInput(TreePieView*) override {}
};

// Selects what the view offers, as the report page does, and notes when a
// navigation ends.
class SelectingDelegate final : public IgnoringChartEvents {
public:
    void treePieViewUserDidSelectItem(TreePieView* view, Item* item) override;
    void treePieViewNavigationAnimationDidComplete(TreePieView*) override { navigationComplete = true; }

    bool navigationComplete = false;
};

// A top-level window in the page background with a chart view filling it.
struct ChartWindow {
    explicit ChartWindow(QSize size = QSize(600, 600), double diameter = 520.0);
    ~ChartWindow();
    // Colours the tree and shows it as topmost and current directory.
    void show(DirectoryItem* root);
    // The window as it is on screen now, at the given pixel ratio.
    QImage grab() const;
    // A segment centre of `item`, in view coordinates.
    QPointF centreOf(const Item* item) const;

    std::unique_ptr<QWidget> window;
    TreePieView* view = nullptr;
    std::unique_ptr<NormalColorScheme> scheme;
};

// R 1000 {A 600 {a1 400, a2 200}, B 300, C 96 {24 files of 4}, D 4}
Ref<DirectoryItem> makeTreeF1();
// R {X 990, five files of 2}
Ref<DirectoryItem> makeTreeF2();

} // namespace chart_test
} // namespace qv
