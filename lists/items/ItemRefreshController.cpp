#include "lists/items/ItemRefreshController.h"

#include "engine/items/IsRestrictedItemVisitor.h"
#include "engine/items/ItemSource.h"
#include "engine/items/DirectoryItem.h"
#include "platform/dispatch/Queue.h"
#include "platform/layers/MediaClock.h"
#include "uikit/controls/Timer.h"
#include "uikit/skin/Skins.h"
#include "uikit/styles/ReportPageStyles.h"

#include <optional>
#include <string>

namespace qv {
namespace {

// One row taken into a pass, with what the disk said about its item.
struct Check {
    std::shared_ptr<IRefreshableItemView> view;
    Ref<Item> item;
    std::string path;
    const ParentSource* source = nullptr;
    // Keeps the source alive while the check runs on another thread.
    std::shared_ptr<const ParentSource> retained;
    bool changed = false;
};

// The path of every item; items of one parent share the parent's path, asked once.
// Paths and sources are found here, on the main thread: the check that runs
// elsewhere reads neither names nor parent links of the tree.
std::vector<std::string> pathsOf(const std::vector<Ref<Item>>& items)
{
    std::vector<std::string> paths;
    paths.reserve(items.size());
    const DirectoryItem* keptParent = nullptr;
    std::string keptPath;
    for (const auto& item : items) {
        DirectoryItem* parent = item->parentDirectory();
        if (!keptParent && parent) {
            keptParent = parent;
            keptPath = parent->fullPath();
        }
        if (parent && parent == keptParent)
            paths.push_back(keptPath.empty() ? item->fullPath() : keptPath + "/" + item->name());
        else
            paths.push_back(item->fullPath());
    }
    return paths;
}

} // namespace

ItemRefreshController::ItemRefreshController(double refreshInterval, double minRefreshInterval)
    : refreshInterval_(refreshInterval >= 0.0 ? refreshInterval : ReportPageStylesShared()->itemRefreshInterval()),
      minRefreshInterval_(minRefreshInterval >= 0.0 ? minRefreshInterval
                                                    : ReportPageStylesShared()->minItemRefreshInterval())
{
}

ItemRefreshController::~ItemRefreshController()
{
    stopRefreshing();
    delegate_ = nullptr;
}

void ItemRefreshController::refreshNowAndRestartRefreshing()
{
    stopRefreshing();
    if (refreshInterval_ > 0.0)
        timer_ = scheduledProxyTimer(refreshInterval_, this, &ItemRefreshController::timerDidFire, true);
    timerDidFire();
}

void ItemRefreshController::stopRefreshing()
{
    if (timer_)
        timer_->invalidate();
    timer_.reset();
}

void ItemRefreshController::timerDidFire()
{
    if (!delegate_)
        return;
    const auto views = delegate_->itemRefreshControllerWantsRefreshableItemViews(*this);
    const double now = MediaClock::now();
    // Rows are chosen here, on the main thread: a row in a running check,
    // hidden, or checked too recently waits.
    auto checks = std::make_shared<std::vector<Check>>();
    std::vector<Ref<Item>> items;
    for (const auto& view : views) {
        if (!view || view->isRefreshing() || !view->isVisible() || !view->item())
            continue;
        if (now - view->lastRefreshTime() < minRefreshInterval_)
            continue;
        const ParentSource* source = ItemSource(*view->item());
        std::shared_ptr<const ParentSource> retained = source ? source->retainedSource() : nullptr;
        // A source nobody shares could go while the check runs: its rows wait.
        if (source && !retained)
            continue;
        view->setRefreshing(true);
        view->setLastRefreshTime(now);
        checks->push_back({view, Ref<Item>(view->item()), {}, source, std::move(retained), false});
        items.push_back(Ref<Item>(view->item()));
    }
    if (checks->empty())
        return;
    const std::vector<std::string> paths = pathsOf(items);
    for (size_t i = 0; i < checks->size(); ++i)
        (*checks)[i].path = paths[i];

    dispatch::Queue::global().async([checks] {
        IsRestrictedItemVisitor visitor;
        for (Check& check : *checks) {
            visitor.setItemPath(check.path);
            visitor.setItemSource(check.source);
            check.item->acceptVisitor(visitor);
            if (visitor.isRestricted() != check.item->isRestricted()) {
                check.item->setRestricted(visitor.isRestricted());
                check.changed = true;
            }
            if (visitor.isMissing() != check.item->isMissing()) {
                check.item->setMissing(visitor.isMissing());
                check.changed = true;
            }
        }
        dispatch::Queue::main().async([checks] {
            for (Check& check : *checks) {
                check.view->setRefreshing(false);
                if (check.changed)
                    check.view->setModelChanged();
                check.view->redrawIfModelChanged();
                // A source may go with its last share: here, on the main thread.
                check.retained.reset();
            }
        });
    });
}

} // namespace qv
