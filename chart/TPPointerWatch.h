#pragma once
// Tells the chart that the pointer has left it, by whatever path it went. A
// widget hears of its pointer through its own events only: a fast flick can
// bring the next move to the list or to another window with none over the
// chart in between, and a Leave is all the chart then gets, or not even that
// (a sibling laid over the chart, a window that loses the pointer or its
// activation). The chart's hover, and the list's preview of the hovered
// segment, must end all the same.
//
// While armed (the chart holds the pointer), the watch filters the
// application's events and reports, once, the first of: a Leave of the view
// or of its window, a move delivered to a widget elsewhere (another widget,
// or an ancestor of the view at a point outside it), the window's
// deactivation. Not while a mouse button is held (a drag keeps its hover) nor
// while a popup menu is open (its commands act on the hovered item). Main
// thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace qv {

class TPPointerWatch final : public QObject {
public:
    TPPointerWatch(QWidget& view, std::function<void()> pointerDidLeave);
    ~TPPointerWatch() override;
    TPPointerWatch(const TPPointerWatch&) = delete;
    TPPointerWatch& operator=(const TPPointerWatch&) = delete;

    void arm();
    void disarm();
    bool isArmed() const { return armed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isLeaving(QObject* watched, const QEvent& event) const;

    QWidget& view_;
    std::function<void()> pointerDidLeave_;
    bool armed_ = false;
};

} // namespace qv
