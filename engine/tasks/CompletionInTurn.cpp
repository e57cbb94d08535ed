/*
 * Flattens nested completion calls into a loop: the outermost call on a thread publishes its local
 * list through a thread-local pointer, and nested calls only append to it.
 */
#include "engine/tasks/CompletionInTurn.h"

#include <utility>
#include <vector>

namespace qv {

namespace {

// The tells waiting for this thread's outermost one; null outside any.
thread_local std::vector<std::function<void()>>* waitingTells = nullptr;

} // namespace

void TellInTurn(std::function<void()> tell)
{
    if (waitingTells) {
        waitingTells->push_back(std::move(tell));
        return;
    }
    std::vector<std::function<void()>> waiting;
    struct Outermost {
        explicit Outermost(std::vector<std::function<void()>>* list) { waitingTells = list; }
        ~Outermost() { waitingTells = nullptr; }
    } outermost(&waiting);
    tell();
    while (!waiting.empty()) {
        // Taken out before the call, because next() may append and reallocate the list.
        std::function<void()> next = std::move(waiting.back());
        waiting.pop_back();
        next();
    }
}

} // namespace qv
