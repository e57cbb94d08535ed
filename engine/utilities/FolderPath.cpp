#include "engine/utilities/FolderPath.h"

#include <vector>

namespace qv {

namespace {

bool needsSlash(std::string_view parent)
{
    return parent.empty() || parent.back() != '/';
}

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

namespace {

// The last path this thread joined, with a hold on its folder so that no
// other folder can take its address meanwhile.
struct LastJoinedPath {
    std::shared_ptr<const FolderPath> folder;
    std::string path;
};

thread_local LastJoinedPath lastJoined;

} // namespace

std::string FolderPath::path() const
{
    LastJoinedPath& last = lastJoined;
    const FolderPath* lastFolder = last.folder.get();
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
    last.folder = shared_from_this();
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
