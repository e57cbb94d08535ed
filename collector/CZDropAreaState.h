#pragma once
// One presentation of the collector's drop area. A state owns no layers: when
// selected it sets up the ball and the bar through its context (the drop area
// view) and answers clicks on them. The drop area keeps one object per state
// class and re-selects the shown one to refresh its parameters; "changed" in
// the hooks is false then.

#include "platform/core/Weak.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace qv {

class CZBall;
class CZBar;

class CZDropAreaStateContext : public virtual Trackable {
public:
    virtual CZBall* ball() const = 0;
    virtual CZBar* bar() const = 0;
    // 1 expands, 0 collapses, -1 toggles.
    virtual void userDidRequestToMakeDrawerExpanded(int64_t request, bool animated) = 0;
    virtual void userDidClickDeleteButton() = 0;
    virtual void userDidClickStopCountdownButton() = 0;
    virtual void userDidClickStopDeletionButton() = 0;
    // Whether a drag is over the drop area now (the dragged picture and its
    // label then lie over the bar).
    virtual bool isDragOver() const { return false; }

protected:
    ~CZDropAreaStateContext() = default;
};

class CZDropAreaState {
public:
    explicit CZDropAreaState(CZDropAreaStateContext* context) : context_(context) {}
    virtual ~CZDropAreaState() = default;
    CZDropAreaState(const CZDropAreaState&) = delete;
    CZDropAreaState& operator=(const CZDropAreaState&) = delete;

    CZDropAreaStateContext* context() const { return context_.get(); }

    virtual bool hasDeleteButton() const { return false; }
    // The button is shown but cannot act now (a countdown a question holds).
    virtual bool isButtonWaiting() const { return false; }
    virtual void stateWillSelect(bool) {}
    virtual void stateDidSelect(bool) {}
    virtual void stateWillUnselect(bool) {}
    virtual void stateDidBecomeReady(bool) {}
    virtual void barButtonDidClick() {}
    virtual void clickableAreaDidClick() {}

private:
    WeakPtr<CZDropAreaStateContext> context_;
};

} // namespace qv
