#pragma once
// How the report page talks to its item views (the chart, the item list):
// what it asks of each (ReportViewControllerProtocol) and what each tells it
// back (ReportViewControllerDelegate, which the report page implements). Every
// delegate call passes the sending view controller first.

#include <optional>

#include <QPointF>
#include <QRectF>

class QEvent;
class QWidget;

namespace qv {

class Item;
class ReportViewControllerProtocol;

class ReportViewControllerDelegate {
public:
    // The view's context menu is about to be shown: fill it.
    virtual void reportViewControllerUserWillRequestContextMenu(ReportViewControllerProtocol* controller) = 0;
    virtual void reportViewControllerUserDidSelectItem(ReportViewControllerProtocol* controller, Item* item,
                                                       bool fromKeyboard) = 0;
    virtual void reportViewControllerUserDidResetSelection(ReportViewControllerProtocol* controller) = 0;
    virtual void reportViewControllerUserDidClickItem(ReportViewControllerProtocol* controller, Item* item) = 0;
    virtual void reportViewControllerUserDidCommandClickItem(ReportViewControllerProtocol* controller, Item* item) = 0;
    virtual void reportViewControllerUserDidCheckItem(ReportViewControllerProtocol* controller, Item* item) = 0;
    virtual void reportViewControllerUserDidUncheckItem(ReportViewControllerProtocol* controller, Item* item) = 0;
    // `initialWindowLocation` in the window's coordinates.
    virtual void reportViewControllerUserDidStartDraggingItem(ReportViewControllerProtocol* controller, Item* item,
                                                              QPointF initialWindowLocation, const QEvent* event) = 0;
    virtual void reportViewControllerMouseDidMove(ReportViewControllerProtocol* controller) = 0;
    virtual void reportViewControllerWantsToRefreshMouse(ReportViewControllerProtocol* controller) = 0;
    virtual void reportViewControllerWantsBlockUserInput(ReportViewControllerProtocol* controller) = 0;
    virtual void reportViewControllerWantsUnblockUserInput(ReportViewControllerProtocol* controller) = 0;

protected:
    ~ReportViewControllerDelegate() = default;
};

class ReportViewControllerProtocol {
public:
    // Where the item is shown, in the window's coordinates; none when nowhere.
    virtual std::optional<QPointF> windowLocationOfItem(Item* item, bool accountOnAnimation) const = 0;
    virtual std::optional<QRectF> windowFrameOfItem(Item* item, bool accountOnAnimation) const = 0;
    virtual void zoomSelectedItem() = 0;
    virtual void showPackageContentsForItem(Item* item, bool animated) = 0;
    virtual QWidget* view() const = 0;

protected:
    ~ReportViewControllerProtocol() = default;
};

} // namespace qv
