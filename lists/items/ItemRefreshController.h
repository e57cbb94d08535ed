#pragma once
// Re-checks, every couple of seconds, the items of the rows an item list
// shows, and marks an item missing or restricted when the disk no longer
// matches the tree (files deleted or made unreadable behind the
// application's back); the rows whose item changed redraw. The disk is
// asked on a global queue; rows are read and redrawn on the main thread
// only. A row is never in two checks at once, and one checked less than
// `minItemRefreshInterval` ago waits for a later pass.

#include "lists/items/ITContext.h"
#include "platform/core/Weak.h"

#include <memory>
#include <vector>

namespace qv {

class ItemRefreshController;
class RunLoopTimer;

class ItemRefreshControllerDelegate {
public:
    // The rows to check now; none for nothing.
    virtual std::vector<std::shared_ptr<IRefreshableItemView>>
    itemRefreshControllerWantsRefreshableItemViews(ItemRefreshController& controller) = 0;

protected:
    ~ItemRefreshControllerDelegate() = default;
};

class ItemRefreshController : public Trackable {
public:
    // Intervals below 0 take the report page's styles (2.0 s and 0.5 s).
    explicit ItemRefreshController(double refreshInterval = -1.0, double minRefreshInterval = -1.0);
    ~ItemRefreshController();
    ItemRefreshController(const ItemRefreshController&) = delete;
    ItemRefreshController& operator=(const ItemRefreshController&) = delete;

    // Held without owning it; the owner clears it before it goes.
    void setDelegate(ItemRefreshControllerDelegate* delegate) { delegate_ = delegate; }
    // Checks now and then on every tick of a repeating timer.
    void refreshNowAndRestartRefreshing();
    void stopRefreshing();
    bool isRefreshing() const { return timer_ != nullptr; }
    void timerDidFire();

private:
    double refreshInterval_;
    double minRefreshInterval_;
    std::unique_ptr<RunLoopTimer> timer_;
    ItemRefreshControllerDelegate* delegate_ = nullptr;
};

} // namespace qv
