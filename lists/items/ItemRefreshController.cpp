#include "lists/items/ItemRefreshController.h"

#include "engine/items/DirectoryItem.h"
#include "engine/items/IsRestrictedItemVisitor.h"
#include "engine/items/XString.h"
#include "platform/core/Assert.h"
#include "platform/dispatch/Queue.h"

#include <chrono>

namespace qv {

namespace {

double secondsOf(dispatch::TimePoint point)
{
    return std::chrono::duration<double>(point.time_since_epoch()).count();
}

} // namespace

// ----- One pass

ItemRefreshOperation::ItemRefreshOperation(std::vector<IRefreshableItemView*> views, std::vector<std::string> paths,
                                           double minRefreshInterval, double now)
    : minRefreshInterval_(minRefreshInterval), now_(now)
{
    QV_ASSERT(views.size() == paths.size(), "Item views count %lu and item paths %lu count do not match",
              (unsigned long)views.size(), (unsigned long)paths.size());
    const size_t count = std::min(views.size(), paths.size());
    for (size_t i = 0; i < count; ++i) {
        if (!views[i] || views[i]->isRefreshing())
            continue;
        views[i]->setRefreshing(true);
        views_.push_back(views[i]);
        paths_.push_back(std::move(paths[i]));
    }
}

void ItemRefreshOperation::main()
{
    IsRestrictedItemVisitor visitor;
    for (size_t i = 0; i < views_.size(); ++i) {
        IRefreshableItemView* view = views_[i];
        if (!view->isVisible() || now_ - view->lastRefreshTime() < minRefreshInterval_)
            continue;
        Item* item = view->item();
        if (!item)
            continue;
        view->setLastRefreshTime(now_);
        visitor.setItemPath(paths_[i]);
        item->acceptVisitor(visitor);
        bool changed = false;
        if (visitor.isRestricted() != item->isRestricted()) {
            item->setRestricted(visitor.isRestricted());
            changed = true;
        }
        if (visitor.isMissing() != item->isMissing()) {
            item->setMissing(visitor.isMissing());
            changed = true;
        }
        if (changed)
            view->setModelChanged();
    }
}

void ItemRefreshOperation::operationDidComplete()
{
    for (IRefreshableItemView* view : views_) {
        view->setRefreshing(false);
        view->redrawIfModelChanged();
    }
}

// ----- The controller

ItemRefreshController::ItemRefreshController(double interval, double minInterval, dispatch::Clock& clock)
    : interval_(interval), minInterval_(minInterval), clock_(clock)
{
}

ItemRefreshController::~ItemRefreshController()
{
    stopRefreshing();
    *alive_ = false;
    pool_.waitForDone();
    // Completions already posted find the controller gone and free nothing:
    // the rows they hold go with their owner.
}

void ItemRefreshController::refreshNowAndRestartRefreshing()
{
    stopRefreshing();
    timer_ = dispatch::Source::timer(dispatch::Queue::main(), clock_);
    const auto every = dispatch::fromSeconds(interval_);
    timer_.setTimer(every, every);
    timer_.setEventHandler([this] { timerDidFire(); });
    timer_.resume();
    timerDidFire();
}

void ItemRefreshController::stopRefreshing()
{
    if (timer_) {
        timer_.cancel();
        timer_ = {};
    }
}

std::vector<std::string> ItemRefreshController::pathsForViews(const std::vector<IRefreshableItemView*>& views)
{
    std::vector<std::string> paths;
    paths.reserve(views.size());
    const DirectoryItem* keptParent = nullptr;
    std::string keptPath;
    for (IRefreshableItemView* view : views) {
        Item* item = view ? view->item() : nullptr;
        if (!item) {
            paths.emplace_back();
            continue;
        }
        const DirectoryItem* parent = item->parentDirectory();
        if (parent && !keptParent) {
            keptParent = parent;
            keptPath = parent->fullPath();
        }
        if (parent && parent == keptParent)
            paths.push_back(AppendingPathComponent(keptPath, item->nameView()));
        else
            paths.push_back(item->fullPath());
    }
    return paths;
}

void ItemRefreshController::timerDidFire()
{
    if (!delegate_)
        return;
    std::vector<IRefreshableItemView*> views = delegate_->itemRefreshControllerWantsRefreshableItemViews(*this);
    if (views.empty())
        return;
    auto operation = std::make_shared<ItemRefreshOperation>(views, pathsForViews(views), minInterval_,
                                                            secondsOf(clock_.now()));
    if (operation->views().empty())
        return;
    std::weak_ptr<bool> alive = alive_;
    pool_.start([operation, alive] {
        operation->main();
        dispatch::Queue::main().async([operation, alive] {
            if (!alive.expired())
                operation->operationDidComplete();
        });
    });
}

void ItemRefreshController::waitForPasses() { pool_.waitForDone(); }

} // namespace qv
