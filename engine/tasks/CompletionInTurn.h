#pragma once
// A task that completes tells the task that made it, which may complete in
// turn and tell its own, and so on up: along a chain of D folders that was a
// call D deep, past any stack at a depth a file system allows. A tell made
// while this thread is already telling waits in a list that the outermost
// call works through in a loop once its own tell has returned, so that
// completions cost the same stack at any depth. Every tell still runs on the
// thread, and inside the call, that completed the first task.
//
// Chains of tasks are let go of the same way: a task held by nothing but its
// child dies once its own parent has been taken from it (LetGoOfParentTasks).

#include <functional>
#include <memory>

namespace qv {

void TellInTurn(std::function<void()> tell);

// Lets go of `parent` and of every ancestor that only the one before held,
// one after the other. `Task::takeParentTask()` hands over a task's link to
// its parent (null when it has none or has already told it).
template <typename Task>
void LetGoOfParentTasks(std::shared_ptr<Task> parent)
{
    while (parent && parent.use_count() == 1)
        parent = parent->takeParentTask();
}

} // namespace qv
