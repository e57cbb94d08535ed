#pragma once
// Groups layer changes. Outside any transaction a change of an animatable
// property of a layer that is in a tree animates implicitly over 0.25 s;
// inside one the settings below decide. Transactions nest: a setting not made
// in the inner one is the outer one's. A completion runs once every animation
// added while its transaction (or one nested in it) was open has finished or
// was removed, at the next animation frame after that; with no animations, at
// the next frame after the commit. Main thread only.

#include "platform/layers/Animation.h"

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class TransactionCompletion;

class Transaction {
public:
    static void begin();
    static void commit();
    static int depth();

    static bool disableActions();
    static void setDisableActions(bool disable);
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    static TimingFunction animationTimingFunction();
    static void setAnimationTimingFunction(TimingFunction function);
    static void setCompletion(std::function<void()> completion);

    // The completions that an animation added now must hold back.
    static std::vector<std::shared_ptr<TransactionCompletion>> openCompletions();
};

// begin() in the constructor and commit() in the destructor.
class ScopedTransaction {
public:
    enum Actions { WithActions, WithoutActions };
    explicit ScopedTransaction(Actions actions = WithActions);
    ~ScopedTransaction();
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;
};

// Counts the animations a transaction waits for. Held by those animations.
class TransactionCompletion {
public:
    explicit TransactionCompletion(std::function<void()> block) : block_(std::move(block)) {}
    void animationAdded() { ++pending_; }
    void animationEnded();
    void committed();

private:
    void fireIfDone();
    std::function<void()> block_;
    int pending_ = 0;
    bool committed_ = false;
    bool fired_ = false;
};

} // namespace qv
