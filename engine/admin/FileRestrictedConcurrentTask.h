#pragma once
// What the three restricted-folder tasks (scan, model deletion, scan
// deletion) have in common: each is one request in the privileged helper
// (a FileProxyRequest), works for its request (the context, held weakly),
// owns its folder's malloc'd path, fills or reads the folder's item, tells
// the task that made it when it is done, and stands for a share of the
// request's relative progress.

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "engine/items/DirectoryItem.h"
#include "engine/admin/FileProxyRequest.h"
#include "engine/tasks/CompletionInTurn.h"
#include "engine/tasks/ProgressCounterProtocol.h"
#include "platform/core/Ref.h"

namespace qv {

class FileLinkTableRecord;

template <typename Context, typename ParentProtocol>
class FileRestrictedConcurrentTask : public FileProxyRequest {
public:
    ~FileRestrictedConcurrentTask() override { std::free(path_); }

protected:
    // Takes ownership of the malloc'd `path`.
    FileRestrictedConcurrentTask(std::weak_ptr<Context> context, char* path, size_t pathLength,
                                 Ref<DirectoryItem> currDir, std::shared_ptr<ParentProtocol> parentTask)
        : FileProxyRequest(std::weak_ptr<FileProxyRequestContext>(context.lock())),
          context_(std::move(context)),
          path_(path),
          pathLength_(pathLength),
          currDir_(std::move(currDir)),
          parentTask_(std::move(parentTask))
    {
    }

    static bool usesAbsoluteProgress(Context& context)
    {
        ProgressCounterProtocol* progress = context.progressCounter();
        return progress && progress->isAbsolute();
    }

    // What came from the helper (or stayed without it) remains marked: the
    // user cannot open or delete it alone. A hard-linked folder goes into the
    // request's link table under its own path; any other is sized and sorted
    // now, unless links below it wait for the request's final pass.
    void settleRestrictedFolder(Context& context, const std::shared_ptr<FileLinkTableRecord>& record, bool& hasLinks)
    {
        currDir_->setRestricted(true, true);
        if (currDir_->isHardlink() != LinkType::None) {
            context.atomicAddHardLinkItem(currDir_.get(), path_, pathLength_, record);
            hasLinks = true;
        } else if (!hasLinks) {
            currDir_->calculateSizeInBytes();
            currDir_->sortChildItemsBySizeNonRecursively();
        }
    }

    // Tells the task that made this one, once and in turn (a completion
    // may run up a chain of folders), and lets go of it.
    void tellParent(ParentProtocol* self)
    {
        if (parentTask_) {
            TellInTurn([parent = std::move(parentTask_), self, keep = shared_from_this()] {
                parent->childTaskDidComplete(self);
            });
        }
    }

    std::weak_ptr<Context> context_;
    char* path_ = nullptr;
    size_t pathLength_ = 0;
    Ref<DirectoryItem> currDir_;
    std::shared_ptr<ParentProtocol> parentTask_;
    long double relProgressFactor_ = 0.0L;
};

} // namespace qv
