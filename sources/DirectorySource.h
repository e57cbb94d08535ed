#pragma once
// A folder the user opened for scanning rather than a whole volume. It keeps
// the volume that holds it, a bookmark of the folder, and three access flags
// the source page shows (restricted, fully restricted, locked). A summary
// request refreshes path, bookmark, icon and flags off the main thread; what
// it finds is applied on the main thread, and a folder that went away (or
// came back) is reported to the catalog. Main thread only.

#include "sources/FileSource.h"
#include "sources/VolumeSource.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class DirectorySource;

class DirectorySourceObserver : public virtual SourceObserver {
public:
    virtual void directorySourceIsParentVolumeSourceUnmountedDidChange(DirectorySource* source) = 0;
    virtual void directorySourceIsRestrictedDidChange(DirectorySource* source) = 0;
    virtual void directorySourceIsFullyRestrictedDidChange(DirectorySource* source) = 0;
    virtual void directorySourceIsDirectoryLockedDidChange(DirectorySource* source) = 0;
};

// What a summary found, handed to the main thread.
struct DirectorySummary {
    std::optional<std::string> updatedPath;
    bool pathExists = false;
    std::optional<std::string> bookmarkData;
    std::optional<std::string> icon;
    bool isRestricted = false;
    bool isFullyRestricted = false;
    bool isLocked = false;
};

class DirectorySummaryRequest : public std::enable_shared_from_this<DirectorySummaryRequest> {
public:
    using Completion = std::function<void(DirectorySummaryRequest*, const DirectorySummary&)>;
    DirectorySummaryRequest(std::string path, bool wasRestricted, bool wasLocked,
                            std::optional<std::string> lastBookmarkData, bool hasRequestedBefore);
    // Runs the work on the global queue; the completion comes on the main
    // queue unless the request was stopped first.
    void start(Completion completion);
    void stop() { isStopped_ = true; }
    bool isStopped() const { return isStopped_; }
    // The work itself, on the calling thread.
    DirectorySummary run() const;

private:
    std::string path_;
    bool wasRestricted_;
    bool wasLocked_;
    std::optional<std::string> lastBookmarkData_;
    bool hasRequestedBefore_;
    std::atomic<bool> isStopped_{false};
};

class DirectorySource final : public FileSource {
public:
    static std::shared_ptr<DirectorySource> create(const std::string& path);
    ~DirectorySource() override;

    VolumeSource* parentVolumeSource() const override { return parentVolumeSource_.get(); }
    const std::shared_ptr<VolumeSource>& parentVolumeSourceRef() const { return parentVolumeSource_; }
    // A different volume: stored, its unmounted state copied, the host decoration updated.
    void setParentVolumeSource(std::shared_ptr<VolumeSource> volume);
    bool isParentVolumeSourceUnmounted() const { return isParentVolumeSourceUnmounted_; }
    // Stores the flag and always notifies.
    void setParentVolumeSourceUnmounted(bool unmounted);
    bool isRestricted() const { return isRestricted_; }
    void setRestricted(bool restricted);
    bool isFullyRestricted() const { return isFullyRestricted_; }
    void setFullyRestricted(bool fullyRestricted);
    bool isDirectoryLocked() const { return isDirectoryLocked_; }
    void setDirectoryLocked(bool locked);
    const std::optional<std::string>& bookmarkData() const { return bookmarkData_; }
    void setBookmarkData(std::optional<std::string> data) { bookmarkData_ = std::move(data); }
    int8_t initialProgressState() const { return initialProgressState_; }
    void setInitialProgressState(int8_t state) { initialProgressState_ = state; }
    bool hasSummary() const { return hasSummary_; }

    std::string volumePath() const override;
    bool isVolume() const override { return false; }
    bool isReadOnly() const override;
    bool isReadOnlyPhysically() const override;
    bool supportsParallelScan() const override;
    bool supportsOnlySerialScan() const override;
    bool classCanBeStarred() const override { return true; }
    std::string textDescription() const;
    void acceptVisitor(SourceVisitor& visitor) override;
    bool serialize(ByteWriterProtocol& writer) const override;
    bool deserialize(ByteReaderProtocol& reader) override;

    void startSummaryRequest();
    void stopSummaryRequest();
    const std::shared_ptr<DirectorySummaryRequest>& summaryRequest() const { return summaryRequest_; }
    // What the request found (public for tests that hand in a summary).
    void directorySummaryRequestDidComplete(DirectorySummaryRequest* request, const DirectorySummary& summary);

private:
    friend class Source;
    DirectorySource() = default;
    void notify(void (DirectorySourceObserver::*call)(DirectorySource*));

    std::shared_ptr<VolumeSource> parentVolumeSource_;
    std::shared_ptr<DirectorySummaryRequest> summaryRequest_;
    bool hasSummary_ = false;
    bool isParentVolumeSourceUnmounted_ = false;
    bool isRestricted_ = false;
    bool isFullyRestricted_ = false;
    bool isDirectoryLocked_ = false;
    int8_t initialProgressState_ = 0;
    std::optional<std::string> bookmarkData_;
};

} // namespace qv
