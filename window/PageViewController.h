#pragma once
// What the main window asks of each of its two pages.

#include <QRect>

class QWidget;

namespace qv {

class ToolbarHostedViewItem;

namespace window {

class PageViewController {
public:
    virtual ~PageViewController() = default;

    virtual QWidget* view() const = 0;
    virtual void setViewFrame(const QRect& frame) = 0;
    virtual void setViewHidden(bool hidden) = 0;
    virtual void updateLayout() {}
    // The page's item in the title strip.
    virtual ToolbarHostedViewItem* titlebarItem() const = 0;
    virtual void willSlide(bool slidingIn) { (void)slidingIn; }
    virtual void didSlide(bool slidIn) { (void)slidIn; }
    virtual QWidget* firstResponderView() const { return view(); }
    virtual void redrawView() {}
    virtual void applicationWillTerminate() {}
};

} // namespace window
} // namespace qv
