// The catalog and its lists: decorated names of equal folder names, starred
// folders loaded, checked and saved, the catalog's discovery order, volume
// unmounts reaching the folders, volume renames moving folder paths.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "engine/tests/support/ScanFixtures.h"
#include "platform/dispatch/MainLoop.h"
#include "sources/DuplicateNameBubble.h"
#include "sources/SourceCatalog.h"
#include "support/ControllerFixtures.h"
#include "support/PrivateTestSettings.h"

using namespace qv;
using namespace qv::test;

namespace {

// Registered while statics are initialised, so the environment is in place before any test runs.
// GoogleTest takes ownership of the pointer and deletes it, so nothing here may delete it.
const auto* const settingsEnvironment = ::testing::AddGlobalTestEnvironment(new test::PrivateTestSettings(QStringLiteral("catalog"), false));

// ----- Decorated names

std::vector<std::optional<std::string>> decorate(std::initializer_list<const char*> paths,
                                                 std::initializer_list<size_t> excluded = {})
{
    // Holds ownership for the whole call: the exclusions below are raw pointers into these
    // objects, so the items must outlive DecorateDuplicateNames.
    std::vector<std::shared_ptr<const NamedHierarchyItem>> items;
    for (const char* path : paths)
        items.push_back(std::make_shared<SimpleNamedHierarchyItem>(path));
    std::vector<const NamedHierarchyItem*> exclusions;
    // Exclusions are given as positions in paths, so {2} with three paths excludes the third. The
    // lookup is unchecked: each index must be smaller than the number of paths.
    for (size_t index : excluded)
        exclusions.push_back(items[index].get());
    return DecorateDuplicateNames(items, exclusions);
}

TEST(DuplicateNames, Decorations)
{
    using D = std::vector<std::optional<std::string>>;
    // A name that needs no decoration comes back as nullopt, not as an empty string, so the two
    // must not be mixed in the expected lists.
    const auto none = std::nullopt;
    struct Case {
        const char* what;
        D result;
        D expected;
    };
    // Each decoration is the nearest ancestor that tells the equal names apart. In the drill-down
    // row, /q/p/R and /j/p/R share p and climb on to q and j, while /z/q/R already stops at q. Two
    // entries would then read q, so the first also shows the step below it, p. In the first
    // exclusion row only B's Report is left to decorate, and with no rival it gets nothing.
    const Case cases[] = {
        {"distinct names", decorate({"/a/x", "/a/y", "/b/z"}), D{none, none, none}},
        {"two Reports in A and B", decorate({"/data/A/Report", "/data/B/Report"}),
         D{" \u2013 A", " \u2013 B"}},
        {"Photos of alice on X and Y", decorate({"/mnt/X/Users/alice/Photos", "/mnt/Y/Users/alice/Photos"}),
         D{" \u2013 X", " \u2013 Y"}},
        {"an ancestor that reads as another's stop drills down",
         decorate({"/q/p/R", "/j/p/R", "/z/q/R"}), D{" \u2013 q \u25ba p", " \u2013 j", " \u2013 q"}},
        {"equal chains to the top", decorate({"/Report", "/Report"}), D{none, none}},
        {"an excluded Report stays and makes no other climb", decorate({"/data/A/Report", "/data/B/Report"}, {0}),
         D{none, none}},
        {"one of three excluded", decorate({"/data/A/Report", "/data/B/Report", "/data/C/Report"}, {2}),
         D{" \u2013 A", " \u2013 B", none}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(DuplicateNames, VolumesClimbToTheirMountFolder)
{
    // Both volumes have the same display name, which is not part of their paths. The decoration is
    // therefore the last component of the mount path itself, usb or disk, and not its parent
    // folder as it is for plain folders.
    std::vector<std::shared_ptr<const NamedHierarchyItem>> items{
        std::make_shared<VolumeNamedHierarchyItem>("Data", "/media/usb"),
        std::make_shared<VolumeNamedHierarchyItem>("Data", "/mnt/disk")};
    EXPECT_EQ(DecorateDuplicateNames(items),
              (std::vector<std::optional<std::string>>{" \u2013 usb", " \u2013 disk"}));
}

// ----- The catalog

class Recorder : public SourceCatalogObserver {
public:
    // Each logged event is a word and a path, with a leading minus for removals, so a test can
    // compare whole sequences as strings.
    void sourceCatalogDidInsertVolumeSource(SourceCatalog*, VolumeSource* s, size_t) override
    {
        log.push_back("volume " + s->path());
    }
    void sourceCatalogDidRemoveVolumeSource(SourceCatalog*, VolumeSource* s) override
    {
        log.push_back("-volume " + s->path());
    }
    // The handlers with empty bodies keep their events out of the log, so exact comparisons of the
    // log say nothing about them.
    void sourceCatalogDidAddInvisibleVolumeSource(SourceCatalog*, VolumeSource*) override {}
    void sourceCatalogDidRemoveInvisibleVolumeSource(SourceCatalog*, VolumeSource*) override {}
    // Folders also record the index they were inserted at, which is how the append test sees where
    // an index past the end lands.
    void sourceCatalogDidInsertDirectorySource(SourceCatalog*, DirectorySource* s, size_t index) override
    {
        log.push_back("folder " + s->path() + " @" + std::to_string(index));
    }
    void sourceCatalogDidRemoveDirectorySource(SourceCatalog*, DirectorySource* s) override
    {
        log.push_back("-folder " + s->path());
    }
    // Logs a fixed word and leaves the pointer alone, because FakeCloudList announces a null
    // source.
    void sourceCatalogDidAddCloudSource(SourceCatalog*, CloudSource*) override { log.push_back("cloud"); }
    void sourceCatalogDidRemoveCloudSource(SourceCatalog*, CloudSource*) override {}
    void sourceCatalogDidChangeCredentialsOfCloudSource(SourceCatalog*, CloudSource*) override {}
    void sourceCatalogDidHaveError(SourceCatalog*, const std::shared_ptr<const RequestError>&) override
    {
        log.push_back("error");
    }
    void sourceCatalogDidInsertStarredSource(SourceCatalog*, StarredSource* s, size_t) override
    {
        log.push_back("starred " + s->path());
    }
    void sourceCatalogDidRemoveStarredSource(SourceCatalog*, StarredSource* s) override
    {
        log.push_back("-starred " + s->path());
    }
    // Entries stand in the order of the calls. Tests clear the log after their set-up when they
    // want only the events that follow.
    std::vector<std::string> log;
};

class FakeCloudList : public CloudSourceListProtocol {
public:
    const std::vector<std::shared_ptr<CloudSource>>& sources() const override { return sources_; }
    void setDelegate(CloudSourceListDelegate* delegate) override { delegate_ = delegate; }
    // Announces one added source without storing it, so sources() stays empty. The null stands for
    // no real account: the event only marks the moment at which the catalog loads its cloud
    // sources.
    void loadSourcesFromUserDefaults() override
    {
        if (delegate_)
            delegate_->cloudSourceListDidAddSource(this, nullptr);
    }
    void saveSourcesToUserDefaults() override { ++saves; }
    void addAccountWithCloudName(const std::string&) override {}
    std::vector<std::string> supportedCloudNames() const override { return {"Dropbox"}; }
    CloudSourceListDelegate* delegate_ = nullptr;
    std::vector<std::shared_ptr<CloudSource>> sources_;
    int saves = 0;
};

// The clock that StarredSource reads during these tests, in seconds. It is a global and keeps its
// value from one test to the next, so a test that depends on the time must set it first.
double steppedNow = 1000;
double steppedTime() { return steppedNow; }

class CatalogTest : public ::testing::Test {
protected:
    // Also called from inside a test body to start over with a new catalog. The recorder is
    // created with the fixture and not here, so its log survives such a second call.
    void SetUp() override
    {
        // Clears the entries an earlier test stored, which a later load would otherwise pick up.
        QSettings().remove(QString::fromLatin1(StarredSourceList::kSettingsKey));
        volumes = std::make_shared<VolumeSourceList>();
        auto clouds = std::make_unique<FakeCloudList>();
        // The raw pointer has to be taken before the move. From then on the catalog owns the fake,
        // so cloudList must not be used after that catalog is gone.
        cloudList = clouds.get();
        catalog = std::make_shared<SourceCatalog>(volumes, std::move(clouds));
        SourceCatalog::setSingleton(catalog);
        catalog->addObserver(recorder);
        StarredSource::setTimeSource(&steppedTime);
    }
    // The time source and the singleton are shared by the whole process, so both are taken back
    // here and do not leak into the next test. GoogleTest runs TearDown before the fixture's
    // members are destroyed, so the main loop is drained while the fixture still holds the
    // catalog.
    void TearDown() override
    {
        StarredSource::setTimeSource(nullptr);
        SourceCatalog::setSingleton(nullptr);
        dispatch::MainLoop::drain();
    }
    std::shared_ptr<VolumeSource> addVolume(const std::string& path)
    {
        // The last argument is built from the final character of the path: /media/usb1 gives nvme1
        // and /media/usb2 gives nvme2. Volumes that should differ in it need paths with different
        // last characters, and the path must not be empty, since substr would then throw.
        auto volume = makeVolume(path, HardDiskSolidState, DiskTypeLocal, "nvme" + path.substr(path.size() - 1));
        volumes->insertSource(volume, VolumeSourceList::NotFound);
        return volume;
    }
    // The returned pointer shares ownership, so a test can still inspect a folder after the
    // catalog has dropped it.
    std::shared_ptr<DirectorySource> addFolder(const std::string& path, const std::shared_ptr<VolumeSource>& volume)
    {
        auto folder = TestFolderSource::create(path, volume);
        catalog->connectDirectorySource(folder, SourceCatalog::NotFound);
        return folder;
    }
    // Goes through StarredSource's own saving, so the records have the keys and value types that
    // the class itself writes.
    static QVariantMap record(const std::string& path, double starred, uint64_t failures, double checkTime = 0)
    {
        StarredSource source(path);
        source.setStarredTime(starred);
        source.setPathFailureCount(failures);
        source.setPathCheckTime(checkTime);
        return source.saveToDictionary();
    }
    std::vector<std::string> starredPaths() const
    {
        std::vector<std::string> paths;
        for (const auto& s : catalog->starredSources())
            paths.push_back(s->path());
        return paths;
    }

    std::shared_ptr<VolumeSourceList> volumes;
    FakeCloudList* cloudList = nullptr;
    std::shared_ptr<SourceCatalog> catalog;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(CatalogTest, DiscoveryOrderIsStartupVolumeVolumesStarredCloud)
{
    QSettings().setValue(QString::fromLatin1(StarredSourceList::kSettingsKey),
                         QVariantList{record("/nonexistent/starred", 5, 0)});
    catalog->discoverAllSources();
    const auto& log = recorder->log;
    // The asserts leave the test at once, which protects front() from an empty log and the loop
    // below from running past the end. The number of volumes is not fixed, so only a minimum is
    // required.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "volume /");
    const auto starred = std::find(log.begin(), log.end(), "starred /nonexistent/starred");
    const auto cloud = std::find(log.begin(), log.end(), "cloud");
    ASSERT_NE(starred, log.end());
    ASSERT_NE(cloud, log.end());
    EXPECT_LT(starred, cloud);
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    // Everything logged before the starred folder must be a volume.
    for (auto it = log.begin(); it != starred; ++it)
        EXPECT_EQ(it->rfind("volume ", 0), 0u) << *it;
}

TEST_F(CatalogTest, LoadKeepsHealthyAndFiveLatestFailing)
{
    // The eight /gone records have starred times 1 to 8 and failure counts from 11 to 13, all on
    // the failing side. The five latest by starred time stay, 4 to 8. The count plays no part in
    // that choice: /gone/3 with 11 failures goes, /gone/8 with 13 stays.
    QVariantList records;
    for (int i = 1; i <= 8; ++i)
        records.append(record("/gone/" + std::to_string(i), i, 11 + i % 3));
    records.append(record("/ok/a", 3.5, 0));
    // Ten failures still count as healthy. This record has the earliest starred time, so it would
    // be the first to go if it were treated as failing.
    records.append(record("/ok/b", 0, 10));
    // A second record of a path is dropped; another letter case is another folder.
    records.append(record("/ok/a", 9, 0));
    records.append(record("/OK/a", 10, 0));
    // A record without a path adds no entry.
    records.append(QVariantMap{{QStringLiteral("StarredSource_starredTime"), 4.0}});
    QSettings().setValue(QString::fromLatin1(StarredSourceList::kSettingsKey), records);
    catalog->starredSourceList().loadSourcesFromUserDefaults();
    // The result is ordered by starred time: 0, 3.5, 4 to 8, then 10. /ok/a stands at 3.5, which
    // shows that its first record won over the later one with 9.
    EXPECT_EQ(starredPaths(), (std::vector<std::string>{"/ok/b", "/ok/a", "/gone/4", "/gone/5", "/gone/6", "/gone/7",
                                                        "/gone/8", "/OK/a"}));

    // Five failing ones all stay.
    SetUp();
    // The second SetUp brought a fresh catalog and removed the stored setting, but this list is
    // local to the test and has to be emptied by hand.
    records.clear();
    for (int i = 1; i <= 5; ++i)
        records.append(record("/gone/" + std::to_string(i), i, 20));
    QSettings().setValue(QString::fromLatin1(StarredSourceList::kSettingsKey), records);
    catalog->starredSourceList().loadSourcesFromUserDefaults();
    EXPECT_EQ(catalog->starredSources().size(), 5u);
}

// An edited settings file: relative entries are dropped, the others are
// kept in their normal form (two spellings of one folder are one entry) and
// written back so.
TEST_F(CatalogTest, StarredEntriesAreNormalAbsolutePathsOrDropped)
{
    // The first four paths do not begin with a slash and disappear; the tilde is not expanded. The
    // two spellings of /data/photos merge, and /srv/a/../b becomes /srv/b. All have the same
    // starred time, and the result keeps the order of the records.
    QVariantList records;
    for (const char* path : {"relative/folder", "./here", "~/home", "", "/data//photos/", "/data/./photos",
                             "/srv/a/../b", "/"})
        records.append(record(path, 1, 0));
    QSettings().setValue(QString::fromLatin1(StarredSourceList::kSettingsKey), records);
    catalog->starredSourceList().loadSourcesFromUserDefaults();
    EXPECT_EQ(starredPaths(), (std::vector<std::string>{"/data/photos", "/srv/b", "/"}));

    catalog->saveStarredSourcesToUserDefaults();
    QStringList saved;
    for (const QVariant& each : QSettings().value(QString::fromLatin1(StarredSourceList::kSettingsKey)).toList())
        saved << each.toMap().value(QStringLiteral("StarredSource_path")).toString();
    EXPECT_EQ(saved, (QStringList{"/data/photos", "/srv/b", "/"}));
}

TEST_F(CatalogTest, AMissingFolderCountsOneFailureADay)
{
    auto placeholder = std::make_shared<StarredSource>("/nonexistent/folder");
    catalog->starredSourceList().insertSource(placeholder, StarredSourceList::NotFound);
    // now is an absolute time, and failures is the total expected after that step, not the
    // increase.
    struct Step {
        double now;
        uint64_t failures;
    };
    // Check time 0 counts at once; within 86400 s nothing more; at 86400 s a second.
    const Step steps[] = {{1000, 1}, {1000 + 3600, 1}, {1000 + 86399, 1}, {1000 + 86400, 2}, {1000 + 86500, 2}};
    for (const Step& step : steps) {
        // The clock must be moved before the check starts, since the first step gets its answer
        // inside startSummaryRequest.
        steppedNow = step.now;
        // The first check of a local folder answers at once; later ones run
        // in the background, whose answer is handed in here.
        placeholder->startSummaryRequest();
        // No request is left when the check was answered at once. Otherwise a "not found" answer
        // is delivered by hand with the time of the step, so the test does not wait for the
        // background work.
        if (auto request = placeholder->summaryRequest())
            placeholder->starredSourceSummaryRequestDidComplete(request.get(), std::nullopt, false, std::nullopt,
                                                                step.now);
        EXPECT_EQ(placeholder->pathFailureCount(), step.failures) << step.now;
    }
    // The check time moves only with a counted failure: it stays at 87400 although the last answer
    // came at 87500. The next day is thus measured from the last counted failure and not from the
    // last check.
    EXPECT_EQ(placeholder->pathCheckTime(), 1000 + 86400);
    // Failing checks raise the count but do not remove the placeholder.
    EXPECT_EQ(catalog->starredSources().size(), 1u);
}

TEST_F(CatalogTest, AFoundFolderBecomesAStarredFolderSource)
{
    TempDir dir;
    // The root volume covers the temporary folder wherever the system creates it.
    auto volume = addVolume("/");
    auto waiting = std::make_shared<StarredSource>(dir.path());
    waiting->setStarredTime(42);
    catalog->starredSourceList().insertSource(waiting, StarredSourceList::NotFound);
    waiting->startSummaryRequest();
    // The folder source is expected as soon as startSummaryRequest returns, without draining the
    // main loop. The assert also protects front() below.
    ASSERT_EQ(catalog->directorySources().size(), 1u);
    const auto& folder = catalog->directorySources().front();
    EXPECT_EQ(folder->path(), dir.path());
    EXPECT_TRUE(folder->isStarred());
    // The time comes from the placeholder: the folder keeps the moment it was starred, not the
    // moment it was found.
    EXPECT_EQ(folder->starredTime(), 42);
    EXPECT_TRUE(folder->bookmarkData().has_value());
    EXPECT_TRUE(catalog->starredSources().empty());

    // One already open is starred in place: no second folder source.
    auto again = std::make_shared<StarredSource>(dir.path());
    catalog->starredSourceList().insertSource(again, StarredSourceList::NotFound);
    // Cleared after the insertion and before the check, so that the star seen at the end can only
    // come from the check of the second placeholder.
    folder->setStarred(false);
    again->startSummaryRequest();
    EXPECT_EQ(catalog->directorySources().size(), 1u);
    EXPECT_TRUE(folder->isStarred());
}

TEST_F(CatalogTest, SaveWritesPlaceholdersFirstThenStarredFoldersWithoutFailures)
{
    auto volume = addVolume("/");
    catalog->starredSourceList().insertSource(std::make_shared<StarredSource>("/wait/1"), StarredSourceList::NotFound);
    auto second = std::make_shared<StarredSource>("/wait/2");
    // Gives this placeholder a failure count that has to survive the save, in contrast to the
    // starred folder, whose record must have no failure keys at all.
    second->setPathFailureCount(3);
    second->setPathCheckTime(77);
    catalog->starredSourceList().insertSource(second, StarredSourceList::NotFound);
    auto starred = addFolder("/data/starred", volume);
    starred->setStarred(true);
    // An open folder without a star must not be written, so four sources give three records.
    addFolder("/data/plain", volume);
    catalog->saveStarredSourcesToUserDefaults();

    const QVariantList saved = QSettings().value(QString::fromLatin1(StarredSourceList::kSettingsKey)).toList();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[0].toMap().value(QStringLiteral("StarredSource_path")).toString(), QStringLiteral("/wait/1"));
    EXPECT_EQ(saved[1].toMap().value(QStringLiteral("StarredSource_pathFailureCount")).toULongLong(), 3u);
    const QVariantMap folder = saved[2].toMap();
    EXPECT_EQ(folder.value(QStringLiteral("StarredSource_path")).toString(), QStringLiteral("/data/starred"));
    // Asks for the key itself, because reading a missing key as a number would give 0 and look
    // like a stored zero.
    EXPECT_FALSE(folder.contains(QStringLiteral("StarredSource_pathFailureCount")));
    EXPECT_FALSE(folder.contains(QStringLiteral("StarredSource_pathCheckTime")));
    // setStarred was given no time, so a value above zero shows that starring stamped one.
    EXPECT_GT(folder.value(QStringLiteral("StarredSource_starredTime")).toDouble(), 0);
}

TEST_F(CatalogTest, UnmountingAVolumeMarksItsFoldersAndRemovesTheUnlockedOnes)
{
    auto usb = addVolume("/media/usb1");
    auto other = addVolume("/media/usb2");
    auto locked = addFolder("/media/usb1/locked", usb);
    auto free = addFolder("/media/usb1/free", usb);
    auto elsewhere = addFolder("/media/usb2/kept", other);
    // The lock is what keeps this folder in the catalog when its volume goes away.
    catalog->lockDirectorySource(locked.get());
    // Drops the insertions made during set-up, so the exact comparison below sees only what the
    // unmount causes.
    recorder->log.clear();

    // The event is handed straight to the catalog with its own list as the sender, so no real
    // unmount is needed.
    catalog->volumeSourceListDidUnmountSource(volumes.get(), usb.get());
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"-folder /media/usb1/free"}));
    EXPECT_TRUE(locked->isParentVolumeSourceUnmounted());
    EXPECT_TRUE(locked->isUnmounted());
    // The catalog has already removed this folder, and the test's own pointer keeps it alive.
    // Removed folders are marked as well as those that stay.
    EXPECT_TRUE(free->isParentVolumeSourceUnmounted());
    EXPECT_FALSE(elsewhere->isParentVolumeSourceUnmounted());
    // The locked folder and the one on the other volume are left.
    ASSERT_EQ(catalog->directorySources().size(), 2u);

    // Unlocking the unmounted one removes it too.
    catalog->unlockDirectorySource(locked.get());
    EXPECT_EQ(catalog->directorySources().size(), 1u);
}

TEST_F(CatalogTest, ARenameRewritesOnlyTheLeadingPathOnAComponentBoundary)
{
    // The path of one volume is a plain string prefix of the other's, and the inner folder repeats
    // the volume path further in. A simple search and replace would damage both folder paths.
    auto data = addVolume("/media/data");
    auto dataTwo = addVolume("/media/data2");
    auto inside = addFolder("/media/data/x/media/data/y", data);
    auto onOther = addFolder("/media/data2/z", dataTwo);
    // The volume must have its new path before the event is sent, because the event carries only
    // the old one.
    data->setPath("/media/archive");
    catalog->volumeSourceListDidRenameSource(volumes.get(), data.get(), "/media/data");
    // Only the leading /media/data is replaced; the second occurrence inside the path stays.
    EXPECT_EQ(inside->path(), "/media/archive/x/media/data/y");
    EXPECT_EQ(inside->displayName(), "y");
    // After /media/data comes the character 2 and not a slash, so the rename does not apply to
    // this path.
    EXPECT_EQ(onOther->path(), "/media/data2/z");

    // Events from another list change nothing.
    VolumeSourceList foreign;
    recorder->log.clear();
    // The volume is one the catalog knows, so the sending list is the only thing that can make it
    // ignore these calls.
    catalog->volumeSourceListDidInsertSource(&foreign, data.get(), 0);
    catalog->volumeSourceListDidUnmountSource(&foreign, data.get());
    EXPECT_TRUE(recorder->log.empty());
    EXPECT_FALSE(inside->isParentVolumeSourceUnmounted());
}

TEST_F(CatalogTest, FolderListDecoratesAndAppendsPastTheEnd)
{
    auto volume = addVolume("/");
    auto a = addFolder("/data/A/Report", volume);
    // With one folder in the list, index 99 ends up as index 1, and the observer is told the real
    // position and not the requested one.
    catalog->connectDirectorySource(TestFolderSource::create("/data/B/Report", volume), 99);
    EXPECT_EQ(recorder->log.back(), "folder /data/B/Report @1");
    // This folder was alone and needed no decoration when it was added. Inserting the second
    // Report has to update the names of folders already in the list, not just the new one.
    EXPECT_EQ(a->decoratedName(), "Report \u2013 A");
    EXPECT_EQ(catalog->directorySources()[1]->decoratedName(), "Report \u2013 B");
    // Only one volume was added, so there is none that could be a sibling.
    EXPECT_FALSE(catalog->volumeHasSiblingAPFSVolumes(a.get()));
}

} // namespace
