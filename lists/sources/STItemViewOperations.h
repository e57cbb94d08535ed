#pragma once
// Every change to the rows or to the header and footer of the source table is
// an operation run by a first-in, first-out queue, strictly one at a time. An
// operation slides the rows into their new places and, where the table must
// grow or shrink, asks the table's delegate to resize the window while the
// rows below the change follow the window's bottom edge. What the window
// cannot absorb (the table is at its maximum or minimum) is absorbed inside
// the table by sliding rows.

#include "platform/layers/Animation.h"

#include <cstddef>
#include <deque>
#include <memory>

namespace qv {

class STItemView;
class STNonScrollableViewProtocol;
class STTableView;

class STViewOperation : public AnimationDelegate {
public:
    class Delegate {
    public:
        virtual void operationDidComplete(STViewOperation& operation) = 0;

    protected:
        ~Delegate() = default;
    };

    explicit STViewOperation(STTableView& context) : context_(context) {}
    virtual ~STViewOperation() = default;
    virtual void start() = 0;
    Delegate* delegate() const { return delegate_; }
    void setDelegate(Delegate* delegate) { delegate_ = delegate; }

    void animationDidStop(const Animation&, bool finished) override { animationDidStopAndFinish(finished); }
    virtual void animationDidStopAndFinish(bool finished) = 0;

protected:
    void complete();
    STTableView& context_;
    Delegate* delegate_ = nullptr;
};

class STItemViewOperationQueue : public STViewOperation::Delegate {
public:
    explicit STItemViewOperationQueue(STTableView& context) : context_(context) {}
    void enqueueOperation(std::unique_ptr<STViewOperation> operation);
    void addItemView(std::shared_ptr<STItemView> row, size_t listIndex, size_t index, bool shouldScrollToView);
    void removeItemView(std::shared_ptr<STItemView> row, size_t listIndex);
    void addNonScrollableView(std::shared_ptr<STNonScrollableViewProtocol> view, bool isHeader, bool withAnimation);
    void removeNonScrollableView(std::shared_ptr<STNonScrollableViewProtocol> view, bool isHeader, bool withAnimation);
    void operationDidComplete(STViewOperation& operation) override;
    size_t pendingCount() const { return operations_.size(); }

private:
    STTableView& context_;
    std::deque<std::unique_ptr<STViewOperation>> operations_;
    // Operations finished inside the call that runs them stay alive until it returns.
    std::vector<std::unique_ptr<STViewOperation>> finished_;
    int running_ = 0;
};

class STAddItemViewOperation final : public STViewOperation {
public:
    STAddItemViewOperation(STTableView& context, std::shared_ptr<STItemView> row, size_t listIndex,
                           size_t insertionIndex, bool shouldScrollToView);
    void start() override;
    void animationDidStopAndFinish(bool finished) override;
    void performLayoutWithAnimation(bool animate, double duration);
    double calculateInsertionY() const;
    void calculateGrowthByHeightInc(double inc, double* windowGrowth, double* viewGrowth) const;
    void commitItemsLayerHeight();

private:
    std::shared_ptr<STItemView> itemView_;
    size_t listIndex_;
    size_t insertionIndex_;
    bool shouldScrollToView_;
    double newScrollOffset_ = 0;
    unsigned currentPhase_ = 0;
};

class STRemoveItemViewOperation final : public STViewOperation {
public:
    STRemoveItemViewOperation(STTableView& context, std::shared_ptr<STItemView> row, size_t listIndex);
    void start() override;
    void animationDidStopAndFinish(bool finished) override;
    void performLayoutWithAnimation(bool animate, double duration, double viewShrinkFactor);
    double calculateWindowShrinkByHeightDec(double dec) const;
    void commitItemsLayerHeight();

private:
    std::shared_ptr<STItemView> itemView_;
    size_t listIndex_;
    double windowShrink_ = 0;
    bool windowWillShrink_ = false;
    double windowShrinkDuration_ = 0;
    size_t removedIndex_ = 0;
    double newScrollOffset_ = 0;
    unsigned currentPhase_ = 0;
};

class STAddNonScrollableViewOperation final : public STViewOperation {
public:
    STAddNonScrollableViewOperation(STTableView& context, std::shared_ptr<STNonScrollableViewProtocol> view,
                                    bool isHeader, bool withAnimation);
    void start() override;
    void animationDidStopAndFinish(bool finished) override;
    void performLayoutWithAnimation(bool animate, double viewGrowth, double duration);
    double calculateWindowGrowthByHeightInc(double h) const;
    void commitClipLayerAndNonScrollableFrames();

private:
    std::shared_ptr<STNonScrollableViewProtocol> view_;
    bool isHeader_;
    bool withAnimation_;
    bool animated_ = false;
    bool done_ = false;
};

class STRemoveNonScrollableViewOperation final : public STViewOperation {
public:
    STRemoveNonScrollableViewOperation(STTableView& context, std::shared_ptr<STNonScrollableViewProtocol> view,
                                       bool isHeader, bool withAnimation);
    void start() override;
    void animationDidStopAndFinish(bool finished) override;
    void performLayoutWithAnimation(bool animate, double duration, double viewShrinkFactor);
    double calculateWindowShrinkByHeightDec() const;
    void commitClipLayerAndNonScrollableFrames();

private:
    std::shared_ptr<STNonScrollableViewProtocol> view_;
    bool isHeader_;
    bool withAnimation_;
    bool animated_ = false;
    bool done_ = false;
    double windowShrink_ = 0;
    bool windowWillShrink_ = false;
    double windowShrinkDuration_ = 0;
};

} // namespace qv
