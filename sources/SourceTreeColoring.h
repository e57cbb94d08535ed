#pragma once
// The colours of a source's tree, computed on a worker thread whenever the
// tree changes (a scan, a rescan, a deletion, new space figures) and kept in
// the items across bindings of the report page. A million items take tens of
// milliseconds, which the main thread no longer pays.
//
// The worker reads the tree's structure and original sizes while the main
// thread goes on. That is safe because the main thread changes the tree only
// inside a `Change` scope, which stops the worker and waits for it first;
// outside such a scope the main thread changes only current sizes and flag
// bits, which the worker does not read (flags are atomic), and colours, which
// both sides access atomically.
//
// The worker never reaches back into the source: it is handed the source's
// special items as they were when the colouring began, so a source that
// goes away while it works (its own parts first) takes nothing from under it.
//
// Main thread only, apart from the worker itself.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/items/ItemPathStack.h"
#include "platform/core/Ref.h"

namespace qv {

class DirectoryItem;

class SourceTreeColoring {
public:
    // Colours the whole tree under `topmost` and the source's `specialItems`,
    // checking `cancelled` now and then; answers false when it gave up. Runs
    // on the worker, so it may read nothing but the tree, the special items
    // and data of its own.
    using Colorer = std::function<bool(DirectoryItem* topmost, const SpecialItemMap& specialItems,
                                       const std::atomic<bool>& cancelled)>;
    // The source's special items now; called on the main thread only.
    using SpecialItems = std::function<SpecialItemMap()>;

    // Installed by whoever owns the colour scheme (the report page); without
    // one, trees stay uncoloured until `colorNow`. `owner` lets only the one
    // that installed a colorer take it away again.
    static void setColorer(const void* owner, Colorer colorer);
    static void removeColorer(const void* owner);

    explicit SourceTreeColoring(SpecialItems specialItems = {});
    ~SourceTreeColoring();
    SourceTreeColoring(const SourceTreeColoring&) = delete;
    SourceTreeColoring& operator=(const SourceTreeColoring&) = delete;

    // Brackets every change of the tree's structure or original sizes. Scopes
    // nest; the outermost one stops the worker as it opens and starts a new
    // colouring of `topmost()` (as it is then) as it closes, unless no scope
    // said its change may move colours and they were ready before.
    class Change {
    public:
        Change(SourceTreeColoring& coloring, std::function<DirectoryItem*()> topmost, bool colorsMayChange = true);
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        SourceTreeColoring& coloring_;
        std::function<DirectoryItem*()> topmost_;
    };

    // The colours in the tree belong to its present shape.
    bool colorsAreReady() const;
    // Makes the colours ready before anything is drawn: waits for a running
    // worker, or colours on the calling thread where none ran (a tree that
    // came before the colorer). Nothing without a colorer or a tree.
    void colorNow(DirectoryItem* topmost);
    // Told on the main thread when a worker has finished colouring (not when
    // `colorNow` waited for it): views then repaint. Empty for none.
    void setDidColorHandler(std::function<void()> handler);

private:
    struct State;

    void willChange(bool colorsMayChange);
    void didChange(DirectoryItem* topmost);
    void stopWorker();
    SpecialItemMap specialItemsNow() const;

    SpecialItems specialItems_;
    std::shared_ptr<State> state_;
};

} // namespace qv
