#pragma once
// While a report is on screen files may be deleted or change their access
// behind the application's back. The refresh controller checks the items of
// the visible rows (of the item list, the summary or the collector) every
// `interval` on a thread pool of its own, marks items missing or restricted
// when the disk no longer matches the tree, and has their rows redrawn on the
// main thread. A row checked less than `minInterval` ago is skipped, and a
// row still in a running pass is left out of the next. Timers and the time of
// checks follow an injectable clock (tests step it).

#include "lists/items/ITContext.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Source.h"

#include <QThreadPool>

#include <memory>
#include <string>
#include <vector>

namespace qv {

class ItemRefreshController;

class ItemRefreshControllerDelegate {
public:
    // The rows to check now; none for an empty answer.
    virtual std::vector<IRefreshableItemView*> itemRefreshControllerWantsRefreshableItemViews(
        ItemRefreshController& controller) = 0;

protected:
    ~ItemRefreshControllerDelegate() = default;
};

// One pass: the rows it took (none that another pass holds) and their paths.
class ItemRefreshOperation {
public:
    ItemRefreshOperation(std::vector<IRefreshableItemView*> views, std::vector<std::string> paths,
                         double minRefreshInterval, double now);
    // On the pool's thread: checks each visible row due for a check.
    void main();
    // On the main thread: frees the rows and redraws the changed ones.
    void operationDidComplete();
    const std::vector<IRefreshableItemView*>& views() const { return views_; }

private:
    std::vector<IRefreshableItemView*> views_;
    std::vector<std::string> paths_;
    double minRefreshInterval_;
    double now_;
};

class ItemRefreshController {
public:
    ItemRefreshController(double interval, double minInterval, dispatch::Clock& clock = dispatch::Clock::system());
    ~ItemRefreshController();
    ItemRefreshController(const ItemRefreshController&) = delete;
    ItemRefreshController& operator=(const ItemRefreshController&) = delete;

    void setDelegate(ItemRefreshControllerDelegate* delegate) { delegate_ = delegate; }
    // Stops, then refreshes at once and every interval from now on.
    void refreshNowAndRestartRefreshing();
    void stopRefreshing();
    bool isRefreshing() const { return static_cast<bool>(timer_); }
    // One pass (the timer's work).
    void timerDidFire();
    // Waits for the passes under way (tests, and before the rows go).
    void waitForPasses();

    // The path of each row's item; items of one parent share its path.
    static std::vector<std::string> pathsForViews(const std::vector<IRefreshableItemView*>& views);

private:
    double interval_;
    double minInterval_;
    dispatch::Clock& clock_;
    dispatch::Source timer_;
    ItemRefreshControllerDelegate* delegate_ = nullptr;
    QThreadPool pool_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace qv
