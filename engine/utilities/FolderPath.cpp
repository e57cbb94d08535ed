#include "engine/utilities/FolderPath.h"

#include <vector>

namespace qv {

namespace {

bool needsSlash(std::string_view parent)
{
    return parent.empty() || parent.back() != '/';
}

// The last path this thread joined. Its folder is known by address and held
// weakly: a folder let go of takes nothing with it, and one made later at the
// same address is not taken for it (the hold has expired).
struct LastJoinedPath {
    const FolderPath* folder = nullptr;
    std::weak_ptr<const FolderPath> hold;
    std::string path;
};

// Set once this thread's kept path is gone (the thread ends): a folder let
// go of afterwards, by an object that outlives it, finds nothing to clear.
thread_local bool lastJoinedGone = false;

struct LastJoinedPathSlot {
    LastJoinedPath value;
    ~LastJoinedPathSlot() { lastJoinedGone = true; }
};

thread_local LastJoinedPathSlot lastJoined;

} // namespace

FolderPath::FolderPath(FolderPathRef parent, std::string_view name) : parent_(std::move(parent)), name_(name)
{
    pathLength_ = parent_ ? parent_->pathLength_ + (parent_->pathEndsWithSlash() ? 0 : 1) + name_.size()
                          : name_.size();
}

FolderPathRef FolderPath::makeRoot(std::string_view path)
{
    return FolderPathRef(new FolderPath(nullptr, path));
}

FolderPathRef FolderPath::makeChild(FolderPathRef parent, std::string_view name)
{
    return FolderPathRef(new FolderPath(std::move(parent), name));
}

FolderPath::~FolderPath()
{
    // The path this thread kept for this folder goes with it (a chain's
    // completions let go of each folder on the thread that joined its path).
    if (!lastJoinedGone && lastJoined.value.folder == this)
        lastJoined.value = LastJoinedPath();
    // An ancestor held by this link alone dies once its own parent has been
    // taken from it, so each one dies with no chain left to let go of.
    FolderPathRef parent = std::move(parent_);
    while (parent && parent.use_count() == 1)
        parent = std::move(parent->parent_);
}

bool FolderPath::pathEndsWithSlash() const
{
    return !name_.empty() && name_.back() == '/';
}

void FolderPath::appendPath(std::string& out) const
{
    std::vector<const FolderPath*> chain;
    for (const FolderPath* at = this; at; at = at->parent_.get())
        chain.push_back(at);
    out.reserve(out.size() + pathLength_);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin() && needsSlash(out))
            out.push_back('/');
        out.append((*it)->name_);
    }
}

std::string FolderPath::path() const
{
    if (lastJoinedGone) {
        std::string out;
        appendPath(out);
        return out;
    }
    LastJoinedPath& last = lastJoined.value;
    // Held while it is compared: another thread may let go of it meanwhile.
    const std::shared_ptr<const FolderPath> held = last.hold.lock();
    const FolderPath* lastFolder = held ? last.folder : nullptr;
    if (lastFolder == this)
        return last.path;
    if (lastFolder && lastFolder->parent_.get() == this) {
        last.path.resize(pathLength_); // one folder up
    } else if (lastFolder && parent_.get() == lastFolder) {
        if (needsSlash(last.path)) // one folder down
            last.path.push_back('/');
        last.path.append(name_);
    } else {
        last.path.clear();
        appendPath(last.path);
    }
    last.folder = this;
    last.hold = weak_from_this();
    return last.path;
}

std::string FolderPath::pathOf(std::string_view entryName) const
{
    std::string out;
    out.reserve(pathLength_ + 1 + entryName.size());
    appendPath(out);
    if (needsSlash(out))
        out.push_back('/');
    out.append(entryName);
    return out;
}

} // namespace qv
