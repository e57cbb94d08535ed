#pragma once
// What observers of a source hear, on the main thread. The volume, folder and
// cloud sources add their own calls in subclasses of this protocol; a source
// reaches them by asking each observer whether it adopts the subclass.

namespace qv {

class Source;

class SourceObserver {
public:
    virtual ~SourceObserver() = default;
    virtual void sourceIconDidChange(Source* source) = 0;
    virtual void sourceTopmostDirectoryDidChange(Source* source) = 0;
    virtual void sourceDisplayNameDidChange(Source* source) = 0;
    virtual void sourceIsStarredDidChange(Source* source) = 0;
    virtual void sourcePathDidChange(Source* source, bool iconDidChange, bool displayNameDidChange) = 0;
    virtual void sourceIsUnmountedDidChange(Source* source) = 0;
};

} // namespace qv
