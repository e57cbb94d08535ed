#pragma once
// Starred folders between runs. At shutdown every starred folder is written
// to the settings as a small record; at start-up each record becomes a
// StarredSource, a placeholder that waits in the StarredSourceList until a
// check finds its folder. A found folder becomes a starred folder source that
// the catalog connects, and the placeholder goes; a folder not found stays a
// placeholder and counts at most one failure a day. Main thread only, except
// the check's work.
//
// Settings key "StarredSourceList_sources": a list of maps with
// "StarredSource_path" (string), "StarredSource_bookmarkData" (bytes),
// "StarredSource_starredTime", "StarredSource_pathCheckTime" (seconds since
// 2001-01-01) and "StarredSource_pathFailureCount".

#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class DirectorySource;
class StarredSource;

// The check of one placeholder: its folder's present path and whether it
// exists (unreadable counts as existing).
class StarredSourceSummaryRequest : public std::enable_shared_from_this<StarredSourceSummaryRequest> {
public:
    using Completion = std::function<void(StarredSourceSummaryRequest*, const std::optional<std::string>& updatedPath,
                                          bool pathExists, const std::optional<std::string>& bookmarkData)>;
    StarredSourceSummaryRequest(std::string path, std::optional<std::string> bookmarkData, bool isSynchronous);
    bool isSynchronous() const { return isSynchronous_; }
    // A synchronous request completes inside start(); another runs on the
    // global queue and completes on the main queue, unless stopped first.
    void start(Completion completion);
    void stop() { isStopped_ = true; }

private:
    std::string path_;
    std::optional<std::string> bookmarkData_;
    bool isSynchronous_;
    std::atomic<bool> isStopped_{false};
};

class StarredSource : public std::enable_shared_from_this<StarredSource> {
public:
    static constexpr double kFailureInterval = 86400;

    explicit StarredSource(std::string path) : path_(std::move(path)) {}
    // The present absolute time of the checks (tests step their own).
    using TimeSource = double (*)();
    static void setTimeSource(TimeSource source);
    ~StarredSource();
    // Null when the map has no path string; values of the wrong type count as absent.
    static std::shared_ptr<StarredSource> starredSourceWithDictionary(const QVariantMap& dictionary);
    QVariantMap saveToDictionary() const;

    const std::string& path() const { return path_; }
    double starredTime() const { return starredTime_; }
    void setStarredTime(double time) { starredTime_ = time; }
    const std::optional<std::string>& bookmarkData() const { return bookmarkData_; }
    void setBookmarkData(std::optional<std::string> data) { bookmarkData_ = std::move(data); }
    uint64_t pathFailureCount() const { return pathFailureCount_; }
    void setPathFailureCount(uint64_t count) { pathFailureCount_ = count; }
    double pathCheckTime() const { return pathCheckTime_; }
    void setPathCheckTime(double time) { pathCheckTime_ = time; }
    bool hasSummary() const { return hasSummary_; }

    void startSummaryRequest();
    void stopSummaryRequest();
    const std::shared_ptr<StarredSourceSummaryRequest>& summaryRequest() const { return summaryRequest_; }
    // Asks the catalog to drop this placeholder.
    void remove();
    // The result of a check; `now` is the present absolute time.
    void starredSourceSummaryRequestDidComplete(StarredSourceSummaryRequest* request,
                                                const std::optional<std::string>& updatedPath, bool pathExists,
                                                const std::optional<std::string>& bookmarkData, double now);

private:
    std::shared_ptr<StarredSourceSummaryRequest> summaryRequest_;
    bool hasSummary_ = false;
    std::string path_;
    double starredTime_ = 0;
    std::optional<std::string> bookmarkData_;
    uint64_t pathFailureCount_ = 0;
    double pathCheckTime_ = 0;
};

class StarredSourceList;

class StarredSourceListDelegate {
public:
    virtual ~StarredSourceListDelegate() = default;
    virtual void starredSourceListDidInsertSource(StarredSourceList* list, StarredSource* source, size_t index) = 0;
    virtual void starredSourceListDidRemoveSource(StarredSourceList* list, StarredSource* source) = 0;
};

class StarredSourceList {
public:
    static constexpr size_t NotFound = size_t(-1);
    static constexpr const char* kSettingsKey = "StarredSourceList_sources";
    // Placeholders that failed this often count as failing; at most five of
    // them are kept at load time.
    static constexpr uint64_t kFailingCount = 11;
    static constexpr size_t kMaxFailingKept = 5;
    using Sources = std::vector<std::shared_ptr<StarredSource>>;

    // The live list: walk a copy where a check may change it.
    const Sources& sources() const { return sources_; }
    void setDelegate(StarredSourceListDelegate* delegate) { delegate_ = delegate; }
    StarredSourceListDelegate* delegate() const { return delegate_; }

    void insertSource(std::shared_ptr<StarredSource> source, size_t index);
    void removeSourceAtIndex(size_t index);
    void removeSource(const StarredSource* source);
    void loadSourcesFromUserDefaults();
    // Placeholders first, then every starred folder source with no failures.
    void saveSourcesToUserDefaults(const std::vector<std::shared_ptr<DirectorySource>>& directorySources);
    // Exact comparison: folders whose paths differ in case are different here.
    static StarredSource* sourceFromPath(const std::string& path, const Sources& sources);

private:
    Sources sources_;
    StarredSourceListDelegate* delegate_ = nullptr;
};

} // namespace qv
