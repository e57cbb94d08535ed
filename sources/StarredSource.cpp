/*
 * Carries starred folders from one run to the next, as settings records that become placeholders
 * and then folder sources. Loading fills the list with placeholders; each one's check resolves the
 * bookmark, looks for the folder and reports to the placeholder that started it. A found folder is
 * starred in the catalog, or added there at the place its starred time gives it, and the
 * placeholder then asks to be dropped. A missing folder leaves the placeholder with a failure
 * count, which later decides whether loading keeps it. Saving writes placeholders and starred
 * folder sources in one record format, so loading treats both alike.
 */
#include "sources/StarredSource.h"

#include <QDir>

#include "engine/utilities/FileUtilities.h"
#include "platform/dispatch/Queue.h"
#include "sources/BookmarkData.h"
#include "sources/DirectorySource.h"
#include "sources/Source.h"
#include "sources/SourceCatalog.h"

#include <QSettings>

#include <algorithm>

namespace qv {

namespace {

constexpr const char* kPathKey = "StarredSource_path";
constexpr const char* kBookmarkKey = "StarredSource_bookmarkData";
constexpr const char* kStarredTimeKey = "StarredSource_starredTime";
constexpr const char* kCheckTimeKey = "StarredSource_pathCheckTime";
constexpr const char* kFailureCountKey = "StarredSource_pathFailureCount";

// Returned by reference, so that setTimeSource() can replace the function that later checks call.
StarredSource::TimeSource& timeSource()
{
    static StarredSource::TimeSource source = &CurrentAbsoluteTime;
    return source;
}

// Tests the stored type, not whether a conversion would work: the string "12" is no number here,
// though QVariant could convert it.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

double numberOrZero(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QString::fromLatin1(key));
    return isNumber(value) ? value.toDouble() : 0;
}

} // namespace

// ----- The check

StarredSourceSummaryRequest::StarredSourceSummaryRequest(std::string path, std::optional<std::string> bookmarkData,
                                                         bool isSynchronous)
    : path_(std::move(path)), bookmarkData_(std::move(bookmarkData)), isSynchronous_(isSynchronous)
{
}

void StarredSourceSummaryRequest::start(Completion completion)
{
    // The work holds the request itself, so a check still running on the global queue survives its
    // placeholder letting go of it.
    auto self = shared_from_this();
    auto work = [self, completion](bool synchronous) {
        const ResolvedBookmark resolved = ResolveBookmarkedPath(self->path_, self->bookmarkData_);
        const int existence = ItemExistsAtPath(resolved.path ? *resolved.path : self->path_);
        const bool exists = existence == 1 || existence == 2;
        if (self->isStopped_)
            return;
        // This completion runs before start() returns, so the caller must have stored the request
        // beforehand if its handler compares against it.
        if (synchronous) {
            completion(self.get(), resolved.path, exists, resolved.newBookmarkData);
            return;
        }
        // The stop flag is read again on the main queue, because the request may be stopped
        // between posting this block and running it.
        dispatch::Queue::main().async([self, completion, resolved, exists] {
            if (!self->isStopped_)
                completion(self.get(), resolved.path, exists, resolved.newBookmarkData);
        });
    };
    if (isSynchronous_)
        work(true);
    else
        dispatch::Queue::global().async([work] { work(false); });
}

// ----- The placeholder

void StarredSource::setTimeSource(TimeSource source) { timeSource() = source ? source : &CurrentAbsoluteTime; }

// A check still in flight outlives the placeholder, but once stopped it delivers nothing.
StarredSource::~StarredSource() { stopSummaryRequest(); }

std::shared_ptr<StarredSource> StarredSource::starredSourceWithDictionary(const QVariantMap& dictionary)
{
    const QVariant value = dictionary.value(QString::fromLatin1(kPathKey));
    if (value.typeId() != QMetaType::QString)
        return nullptr;
    // The settings file may have been edited: only an absolute path names a
    // folder, and it is kept in the one form the catalog compares by bytes
    // (no "//", ".", ".." or trailing "/"), so it is written back so too.
    const QString path = value.toString();
    if (!QDir::isAbsolutePath(path) || path.contains(QChar(u'\0')))
        return nullptr;
    // For example, "/home/a//b/" is kept as "/home/a/b".
    auto source = std::make_shared<StarredSource>(QDir::cleanPath(path).toStdString());
    const QVariant bookmark = dictionary.value(QString::fromLatin1(kBookmarkKey));
    if (bookmark.typeId() == QMetaType::QByteArray)
        source->bookmarkData_ = bookmark.toByteArray().toStdString();
    source->starredTime_ = numberOrZero(dictionary, kStarredTimeKey);
    source->pathCheckTime_ = numberOrZero(dictionary, kCheckTimeKey);
    const double failures = numberOrZero(dictionary, kFailureCountKey);
    // A count that is negative or not a number fails the comparison and becomes 0, so no negative
    // value reaches the unsigned conversion.
    source->pathFailureCount_ = failures > 0 ? uint64_t(failures) : 0;
    return source;
}

// Fields at their defaults are left out, and loading reads an absent field as that same default.
QVariantMap StarredSource::saveToDictionary() const
{
    QVariantMap map;
    map.insert(QString::fromLatin1(kPathKey), QString::fromStdString(path_));
    if (bookmarkData_)
        map.insert(QString::fromLatin1(kBookmarkKey), QByteArray::fromStdString(*bookmarkData_));
    if (starredTime_ > 0)
        map.insert(QString::fromLatin1(kStarredTimeKey), starredTime_);
    if (pathCheckTime_ != 0)
        map.insert(QString::fromLatin1(kCheckTimeKey), pathCheckTime_);
    if (pathFailureCount_ != 0)
        map.insert(QString::fromLatin1(kFailureCountKey), qulonglong(pathFailureCount_));
    return map;
}

void StarredSource::startSummaryRequest()
{
    // Ends an earlier check, so at most one request at a time can match summaryRequest_.
    stopSummaryRequest();
    SourceCatalog* catalog = SourceCatalog::current();
    VolumeSource* volume = catalog ? catalog->parentVolumeSourceFromPath(path_) : nullptr;
    const bool isNetwork = volume && volume->isNetwork();
    // Only a first check away from network volumes runs synchronously: a slow server must not
    // block the main thread, and once a check has finished, later ones go to the background. A
    // path without a known volume counts as not on a network.
    summaryRequest_ = std::make_shared<StarredSourceSummaryRequest>(path_, bookmarkData_, !isNetwork && !hasSummary_);
    std::weak_ptr<StarredSource> weakSelf = weak_from_this();
    // Held here: a synchronous check may drop the placeholder from its list.
    auto request = summaryRequest_;
    // The request is already in summaryRequest_ at this point, as a synchronous completion is
    // accepted only if it matches that field. The weak reference keeps a pending check from
    // prolonging the placeholder's life.
    request->start([weakSelf](StarredSourceSummaryRequest* finished, const std::optional<std::string>& updatedPath,
                              bool exists, const std::optional<std::string>& bookmark) {
        if (auto self = weakSelf.lock())
            self->starredSourceSummaryRequestDidComplete(finished, updatedPath, exists, bookmark, timeSource()());
    });
}

void StarredSource::stopSummaryRequest()
{
    if (summaryRequest_) {
        summaryRequest_->stop();
        summaryRequest_.reset();
    }
}

void StarredSource::remove()
{
    if (SourceCatalog* catalog = SourceCatalog::current())
        catalog->removeStarredSource(this);
}

void StarredSource::starredSourceSummaryRequestDidComplete(StarredSourceSummaryRequest* request,
                                                           const std::optional<std::string>& updatedPath,
                                                           bool pathExists,
                                                           const std::optional<std::string>& bookmarkData, double now)
{
    // A result from a check that was stopped or replaced is ignored.
    if (!request || request != summaryRequest_.get())
        return;
    // Read before stopSummaryRequest(), which gives up this object's reference to the request.
    const bool wasSynchronous = request->isSynchronous();
    // remove() may drop the list's reference while this method still has members to write.
    auto keepAlive = shared_from_this();
    stopSummaryRequest();
    if (!pathExists) {
        // A failure counts only if a full interval has passed since the last counted one. With
        // pathCheckTime_ at 1000, a failure at 50000 changes nothing, and one at 87400 (1000 +
        // 86400) counts and moves the time on.
        if (pathCheckTime_ == 0 || now >= pathCheckTime_ + kFailureInterval) {
            ++pathFailureCount_;
            pathCheckTime_ = now;
        }
        hasSummary_ = true;
        return;
    }
    if (bookmarkData)
        bookmarkData_ = bookmarkData;
    // Must come before the catalog lookups below, which search by the folder's present path.
    if (updatedPath)
        path_ = *updatedPath;

    SourceCatalog* catalog = SourceCatalog::current();
    if (catalog) {
        const auto& folders = catalog->directorySources();
        DirectorySource* existing = nullptr;
        for (const auto& folder : folders)
            if (folder->path() == path_) {
                existing = folder.get();
                break;
            }
        // A folder source already in the catalog is only starred; the record's bookmark and
        // starred time are not passed on to it.
        if (existing) {
            if (!existing->isStarred())
                existing->setStarred(true);
        } else {
            // Walks back from the end to just behind the last starred folder whose time is not
            // later than this one's. With folders starred at 10 and 30 and then an unstarred one,
            // a record of time 20 goes from index 3 down to 1, between the two. Without such a
            // folder the index ends at 0.
            size_t index = folders.size();
            for (size_t i = folders.size(); i-- > 0;) {
                if (folders[i]->isStarred() && folders[i]->starredTime() <= starredTime_)
                    break;
                --index;
            }
            auto folder = DirectorySource::create(path_);
            folder->setParentVolumeSource(catalog->parentVolumeSourceRefFromPath(path_));
            folder->setBookmarkData(bookmarkData_);
            folder->setStarred(true);
            // Set after setStarred(), so the saved time stands whatever starring does to it.
            if (starredTime_ > 0)
                folder->setStarredTime(starredTime_);
            // Connected last, when parent volume, bookmark and star are already in place.
            catalog->connectDirectorySource(folder, index);
        }
    }
    if (wasSynchronous) {
        remove();
    } else {
        // Removal waits for a later turn of the main queue, and the weak reference allows for the
        // placeholder being gone by then.
        std::weak_ptr<StarredSource> weakSelf = weak_from_this();
        dispatch::Queue::main().async([weakSelf] {
            if (auto self = weakSelf.lock())
                self->remove();
        });
    }
    hasSummary_ = true;
}

// ----- The list

void StarredSourceList::insertSource(std::shared_ptr<StarredSource> source, size_t index)
{
    if (!source)
        return;
    // An index past the end, NotFound included, appends.
    if (index >= sources_.size())
        index = sources_.size();
    StarredSource* raw = source.get();
    sources_.insert(sources_.begin() + std::ptrdiff_t(index), std::move(source));
    if (delegate_)
        delegate_->starredSourceListDidInsertSource(this, raw, index);
}

void StarredSourceList::removeSourceAtIndex(size_t index)
{
    if (index >= sources_.size())
        return;
    // This reference keeps the source alive until the delegate has been told; erasing could
    // otherwise destroy it first.
    std::shared_ptr<StarredSource> source = sources_[index];
    sources_.erase(sources_.begin() + std::ptrdiff_t(index));
    if (delegate_)
        delegate_->starredSourceListDidRemoveSource(this, source.get());
}

void StarredSourceList::removeSource(const StarredSource* source)
{
    for (size_t i = 0; i < sources_.size(); ++i)
        if (sources_[i].get() == source) {
            removeSourceAtIndex(i);
            return;
        }
}

StarredSource* StarredSourceList::sourceFromPath(const std::string& path, const Sources& sources)
{
    for (const auto& source : sources)
        if (source->path() == path)
            return source.get();
    return nullptr;
}

void StarredSourceList::loadSourcesFromUserDefaults()
{
    QSettings settings;
    const QVariant value = settings.value(QString::fromLatin1(kSettingsKey));
    if (value.typeId() != QMetaType::QVariantList)
        return;
    Sources accepted;
    size_t failing = 0;
    for (const QVariant& element : value.toList()) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        auto source = StarredSource::starredSourceWithDictionary(element.toMap());
        // The first record of a path wins; later duplicates are skipped and do not count as
        // failing.
        if (!source || sourceFromPath(source->path(), accepted))
            continue;
        if (source->pathFailureCount() >= kFailingCount)
            ++failing;
        accepted.push_back(std::move(source));
    }
    // Stable, so records with equal times, such as those without one, keep their saved order.
    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const auto& a, const auto& b) { return a->starredTime() < b->starredTime(); });
    for (auto& source : accepted) {
        // Drops the earliest starred failing placeholders until kMaxFailingKept remain. With seven
        // failing, the first two go as the count falls from 7 to 5, and the other five stay.
        if (failing > kMaxFailingKept && source->pathFailureCount() >= kFailingCount) {
            --failing;
            continue;
        }
        insertSource(std::move(source), NotFound);
    }
}

void StarredSourceList::saveSourcesToUserDefaults(const std::vector<std::shared_ptr<DirectorySource>>& directorySources)
{
    QVariantList list;
    for (const auto& source : sources_)
        list.append(source->saveToDictionary());
    for (const auto& folder : directorySources) {
        if (!folder->isStarred())
            continue;
        // A temporary record that only borrows the dictionary format. Its check time and failure
        // count stay 0 and are therefore not written.
        StarredSource record(folder->path());
        record.setBookmarkData(folder->bookmarkData());
        record.setStarredTime(folder->starredTime());
        list.append(record.saveToDictionary());
    }
    QSettings settings;
    settings.setValue(QString::fromLatin1(kSettingsKey), list);
    settings.sync();
}

} // namespace qv
