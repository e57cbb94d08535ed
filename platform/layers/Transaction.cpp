/*
 * Keeps a stack of open transactions, whose settings apply to whatever is done while they are
 * open. A setting is looked up from the innermost frame outwards and falls back to a default.
 * Committing pops the frame and tells its completion, which runs its block once the commit has
 * happened and no counted animation is left.
 */
#include "platform/layers/Transaction.h"

#include "platform/core/Assert.h"
#include "platform/layers/AnimationTicker.h"

#include <optional>

namespace qv {

namespace {

struct Frame {
    // An empty value means not set here, so the enclosing frame decides; a set false still
    // overrides an outer true.
    std::optional<bool> disableActions;
    std::optional<double> duration;
    std::optional<TimingFunction> timing;
    std::shared_ptr<TransactionCompletion> completion;
};

std::vector<Frame>& stack()
{
    static std::vector<Frame> frames;
    return frames;
}

template <typename T>
T lookup(std::optional<T> Frame::*field, T fallback)
{
    const auto& frames = stack();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if ((*it).*field)
            return *((*it).*field);
    return fallback;
}

} // namespace

void Transaction::begin()
{
    stack().emplace_back();
}

void Transaction::commit()
{
    auto& frames = stack();
    QV_ASSERT(!frames.empty(), "Transaction committed without begin");
    if (frames.empty())
        return;
    // Taken out before the pop, which destroys the frame; the completion is told when the frame is
    // already gone.
    auto completion = std::move(frames.back().completion);
    frames.pop_back();
    if (completion)
        completion->committed();
}

int Transaction::depth()
{
    return int(stack().size());
}

bool Transaction::disableActions()
{
    return lookup(&Frame::disableActions, false);
}

// Without an open transaction the setters do nothing; no lasting default is changed.
void Transaction::setDisableActions(bool disable)
{
    if (!stack().empty())
        stack().back().disableActions = disable;
}

double Transaction::animationDuration()
{
    return lookup(&Frame::duration, 0.25);
}

void Transaction::setAnimationDuration(double seconds)
{
    if (!stack().empty())
        stack().back().duration = seconds;
}

TimingFunction Transaction::animationTimingFunction()
{
    return lookup(&Frame::timing, TimingFunction::Default);
}

void Transaction::setAnimationTimingFunction(TimingFunction function)
{
    if (!stack().empty())
        stack().back().timing = function;
}

void Transaction::setCompletion(std::function<void()> completion)
{
    QV_ASSERT(!stack().empty(), "Transaction completion set outside a transaction");
    if (stack().empty())
        return;
    // A second call in the same transaction replaces the first completion, which is then not told
    // of the commit.
    stack().back().completion = std::make_shared<TransactionCompletion>(std::move(completion));
}

// Ordered from the outermost transaction to the innermost.
std::vector<std::shared_ptr<TransactionCompletion>> Transaction::openCompletions()
{
    std::vector<std::shared_ptr<TransactionCompletion>> result;
    for (const auto& frame : stack())
        if (frame.completion)
            result.push_back(frame.completion);
    return result;
}

ScopedTransaction::ScopedTransaction(Actions actions)
{
    Transaction::begin();
    if (actions == WithoutActions)
        Transaction::setDisableActions(true);
}

ScopedTransaction::~ScopedTransaction()
{
    Transaction::commit();
}

void TransactionCompletion::animationEnded()
{
    --pending_;
    fireIfDone();
}

void TransactionCompletion::committed()
{
    committed_ = true;
    fireIfDone();
}

void TransactionCompletion::fireIfDone()
{
    // With two animations pending at commit, the block waits for the second end; with none, the
    // commit itself releases it.
    if (fired_ || !committed_ || pending_ > 0)
        return;
    fired_ = true;
    // Posted to the ticker rather than called from inside commit or animationEnded.
    if (block_)
        AnimationTicker::shared().post(std::move(block_));
}

} // namespace qv
