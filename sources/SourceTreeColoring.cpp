/*
 * Keeps a tree's colours in step with its shape by running the installed colorer on a worker
 * thread. The outermost Change cancels and joins the worker before the tree is touched; its end
 * either restores the ready mark or starts a new worker. A worker that succeeds posts to the main
 * queue, where it is joined and the colours are marked ready, unless colorNow has already joined
 * it.
 */
#include "sources/SourceTreeColoring.h"

#include <thread>
#include <utility>

#include "engine/items/DirectoryItem.h"
#include "platform/core/ThreadSignalStack.h"
#include "platform/dispatch/Queue.h"

namespace qv {

namespace {

struct ColorerSlot {
    const void* owner = nullptr;
    SourceTreeColoring::Colorer colorer;
};

// One slot serves all sources; workers take a copy of the colorer, so replacing it does not
// disturb a running one.
ColorerSlot& colorerSlot()
{
    static ColorerSlot slot;
    return slot;
}

} // namespace

struct SourceTreeColoring::State {
    std::thread worker;
    std::shared_ptr<std::atomic<bool>> cancelled;
    // Set by the worker once the colours are in the tree; read after joining.
    std::shared_ptr<std::atomic<bool>> completed;
    // Counts the shapes of the tree; a worker's report about an older shape
    // is dropped.
    uint64_t generation = 0;
    int changeDepth = 0;
    bool ready = false;
    // Of the changes under way: were the colours ready as they began, and
    // may any of them move colours.
    bool readyBeforeChange = false;
    bool colorsMayChange = false;
    std::function<void()> didColor;

    void join()
    {
        if (worker.joinable())
            worker.join();
    }
};

void SourceTreeColoring::setColorer(const void* owner, Colorer colorer)
{
    colorerSlot() = {owner, std::move(colorer)};
}

void SourceTreeColoring::removeColorer(const void* owner)
{
    // If another owner has since installed its colorer, that one stays.
    if (colorerSlot().owner == owner)
        colorerSlot() = {};
}

SourceTreeColoring::SourceTreeColoring(SpecialItems specialItems)
    : specialItems_(std::move(specialItems)), state_(std::make_shared<State>())
{
}

SpecialItemMap SourceTreeColoring::specialItemsNow() const
{
    return specialItems_ ? specialItems_() : SpecialItemMap{};
}

SourceTreeColoring::~SourceTreeColoring()
{
    // Destroying a std::thread that is still joinable ends the program, so the worker is joined
    // first.
    stopWorker();
}

SourceTreeColoring::Change::Change(SourceTreeColoring& coloring, std::function<DirectoryItem*()> topmost,
                                   bool colorsMayChange)
    : coloring_(coloring), topmost_(std::move(topmost))
{
    coloring_.willChange(colorsMayChange);
}

SourceTreeColoring::Change::~Change()
{
    // The tree is asked for only when the outermost scope closes, so a tree replaced during the
    // change is not coloured by mistake.
    if (--coloring_.state_->changeDepth == 0)
        coloring_.didChange(topmost_());
}

bool SourceTreeColoring::colorsAreReady() const
{
    return state_->ready && state_->changeDepth == 0;
}

void SourceTreeColoring::willChange(bool colorsMayChange)
{
    State& state = *state_;
    if (state.changeDepth++ == 0) {
        state.readyBeforeChange = state.ready;
        state.colorsMayChange = false;
        stopWorker();
    }
    // One nested scope that may move colours is enough to require a new colouring.
    state.colorsMayChange = state.colorsMayChange || colorsMayChange;
}

void SourceTreeColoring::stopWorker()
{
    if (state_->cancelled)
        state_->cancelled->store(true, std::memory_order_relaxed);
    // Setting the flag only asks the worker to stop; the wait lasts until the colorer notices it
    // or finishes.
    state_->join();
    state_->ready = false;
}

void SourceTreeColoring::didChange(DirectoryItem* topmost)
{
    State& state = *state_;
    ++state.generation;
    // Old colours are kept only if they were complete. If this change stopped a worker halfway,
    // readyBeforeChange is false and colouring starts again.
    if (!state.colorsMayChange && state.readyBeforeChange) {
        state.ready = true;
        return;
    }
    state.ready = false;
    const Colorer& colorer = colorerSlot().colorer;
    if (!topmost || !colorer)
        return;
    state.cancelled = std::make_shared<std::atomic<bool>>(false);
    state.completed = std::make_shared<std::atomic<bool>>(false);
    // The worker holds the state weakly, so a report that arrives after the coloring object is
    // gone finds nothing and returns.
    std::weak_ptr<State> weak = state_;
    const uint64_t generation = state.generation;
    state.worker = std::thread([tree = Ref<DirectoryItem>(topmost), specials = specialItemsNow(), colorer,
                                cancelled = state.cancelled, completed = state.completed, weak, generation] {
        SetUpThreadSignalStack();
        if (!colorer(tree.get(), specials, *cancelled))
            return;
        completed->store(true, std::memory_order_release);
        dispatch::Queue::main().async([weak, generation] {
            const std::shared_ptr<State> state = weak.lock();
            // A report from generation 3 is dropped once a change has made it 4, as is one whose
            // worker colorNow has already joined.
            if (!state || state->generation != generation || state->ready || !state->worker.joinable())
                return;
            state->join();
            state->ready = true;
            // The handler is copied first, so it may replace itself through setDidColorHandler
            // while it runs.
            if (const std::function<void()> handler = state->didColor)
                handler();
        });
    });
}

void SourceTreeColoring::colorNow(DirectoryItem* topmost)
{
    State& state = *state_;
    if (!topmost || colorsAreReady())
        return;
    if (state.worker.joinable()) {
        state.join();
        // A joined worker may have given up; then the tree is coloured below on this thread.
        if (state.completed->load(std::memory_order_acquire)) {
            state.ready = true;
            return;
        }
    }
    const Colorer& colorer = colorerSlot().colorer;
    if (!colorer)
        return;
    const std::atomic<bool> never{false};
    state.ready = colorer(topmost, specialItemsNow(), never);
}

void SourceTreeColoring::setDidColorHandler(std::function<void()> handler)
{
    state_->didColor = std::move(handler);
}

} // namespace qv
