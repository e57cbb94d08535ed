/*
 * Checks the volume space figures, the request that fetches them, the observer list and the firm
 * link tree through their public calls. The space tests read the real root volume and a path
 * expected to be missing. Requests answer through the main loop, so their tests start one, run the
 * loop until a recording delegate has counted an answer, and then look at what it stored. The firm
 * link tests instead parse a small list written to a temporary folder for each test and removed
 * afterwards.
 */
#include "sources/FirmLinkedVolume.h"
#include "platform/core/ObserverManager.h"
#include "sources/VolumeSpaceSummary.h"
#include "sources/VolumeSummaryRequest.h"

#include "platform/disks/VolumeSpace.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(VolumeSpaceSummaryTest, FetchesStatvfsFigures)
{
    const auto summary = VolumeSpaceSummary::fetchForVolumePath("/", true, true);
    ASSERT_NE(summary, nullptr);
    // The reference figure is read separately, and only the capacity is compared because free
    // space can change between the two reads.
    const auto space = volumeSpaceAtPath("/");
    EXPECT_EQ(summary->capacityBytes(), space->capacityBytes);
    EXPECT_EQ(summary->purgeableBytes(), 0u);
    EXPECT_EQ(VolumeSpaceSummary::fetchForVolumePath("/", false, false)->reservedBytes(), 0u);
    EXPECT_EQ(VolumeSpaceSummary::fetchForVolumePath("/no/such/volume", true, true), nullptr);
}

TEST(VolumeSpaceSummaryTest, CombiningASibling)
{
    // The arguments are capacity, free, purgeable and reserved bytes. For the first sibling below,
    // purgeable is 10 + 5 = 15 and reserved is 100 - (200 - 150 - 20) = 70. The figures are
    // unsigned, so 100 - 900 in the last case has to be floored rather than wrap round.
    const VolumeSpaceSummary main(1000, 400, 10, 100);
    struct Case {
        VolumeSpaceSummary sibling;
        uint64_t purgeable, reserved;
    } cases[] = {
        {{200, 150, 5, 20}, 15, 70},   // sibling uses 50, 20 of it reserved: 30 leaves the reserve
        {{200, 190, 0, 20}, 10, 100},  // used 10 is below its reserve: unchanged
        {{200, 250, 0, 0}, 10, 100},   // more free than capacity: nothing used
        {{900, 0, 0, 0}, 10, 0},       // floored at 0
    };
    for (const auto& c : cases) {
        // Capacity and free space stay those of main in each case; the sibling only affects the
        // purgeable and reserved figures.
        const auto combined = main.combineSummary(c.sibling);
        EXPECT_EQ(combined->capacityBytes(), 1000u);
        EXPECT_EQ(combined->freeBytes(), 400u);
        EXPECT_EQ(combined->purgeableBytes(), c.purgeable);
        EXPECT_EQ(combined->reservedBytes(), c.reserved);
    }
    EXPECT_TRUE(main.isEqualToSummary(VolumeSpaceSummary(1000, 400, 10, 100)));
    // One byte of difference in a single figure is enough to make two summaries unequal.
    EXPECT_FALSE(main.isEqualToSummary(VolumeSpaceSummary(1000, 400, 10, 101)));
}

// Keeps the last outcome for the tests to inspect. Success and failure raise the same counter, so
// a wait on it ends whichever way the request goes, and the other fields then tell which one it
// was.
class RecordingDelegate final : public VolumeSummaryRequestDelegate {
public:
    void volumeSummaryRequestDidComplete(VolumeSummaryRequest*, const std::string& iconName,
                                         const VolumeSpaceSummaryRef& summary) override
    {
        ++answers;
        icon = iconName;
        result = summary;
    }
    void volumeSummaryRequestDidFail(VolumeSummaryRequest*) override
    {
        ++answers;
        failed = true;
    }
    // Never reset, so a delegate shared by several requests counts the answers of all of them.
    int answers = 0;
    bool failed = false;
    std::string icon;
    VolumeSpaceSummaryRef result;
};

TEST(VolumeSummaryRequestTest, TheFirstReadableItemGivesTheSummary)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto request = std::make_shared<VolumeSummaryRequest>("/no/such/volume", "", true, true, 0, true);
    // Adds a second item after the unreadable one; the capacity expected below can only come from
    // this path.
    request->addRequestedPath("/", "sda2", true, true, 0, true);
    request->setDelegate(delegate);
    request->start();
    // The answer needs a running main loop. The time limit turns a lost answer into a test failure
    // instead of a hang.
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return delegate->answers > 0; }, std::chrono::seconds(20)));
    ASSERT_NE(delegate->result, nullptr);
    EXPECT_EQ(delegate->result->capacityBytes(), volumeSpaceAtPath("/")->capacityBytes);
    EXPECT_TRUE(delegate->icon.empty()); // the icon is the first (unreadable) item's

    auto failing = std::make_shared<VolumeSummaryRequest>("/no/such/volume", "", true, true, 0, false);
    failing->setDelegate(delegate);
    failing->start();
    // The delegate already holds one answer from the first request, so this waits for a second;
    // waiting for more than 0 would return at once.
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return delegate->answers > 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(delegate->failed);
}

TEST(VolumeSummaryRequestTest, AStoppedRequestNeverAnswers)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto request = std::make_shared<VolumeSummaryRequest>("/", "sda2", true, true, 0, true);
    request->setDelegate(delegate);
    request->start();
    request->stop(); // before its answer reaches the main queue
    // A missing answer cannot be waited for. This later request marks a point in time instead:
    // once it has answered, the loop is drained to give a late answer from the stopped request its
    // chance, and only then is the count checked.
    auto marker = std::make_shared<VolumeSummaryRequest>("/", "sda2", true, true, 0, false);
    auto markerDelegate = std::make_shared<RecordingDelegate>();
    marker->setDelegate(markerDelegate);
    marker->start();
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return markerDelegate->answers > 0; }, std::chrono::seconds(20)));
    dispatch::MainLoop::drain();
    EXPECT_EQ(delegate->answers, 0);
}

// A minimal observed type with a name to record. The constructor only stores the pointer, so the
// death test can pass nullptr.
struct Observer {
    explicit Observer(std::vector<std::string>* calls, std::string name) : calls(calls), name(std::move(name)) {}
    std::vector<std::string>* calls;
    std::string name;
};

TEST(ObserverManagerTest, ChangesDuringAPassTakeEffectAfterIt)
{
    std::vector<std::string> calls;
    ObserverManager<Observer> manager;
    auto a = std::make_shared<Observer>(&calls, "a");
    auto b = std::make_shared<Observer>(&calls, "b");
    auto c = std::make_shared<Observer>(&calls, "c");
    manager.addObserver(a);
    manager.addObserver(b);
    // The order matters here: a was added first and is called first, so its changes happen while b
    // is still waiting for its turn.
    manager.notifyObserversWithBlock([&](Observer& o) {
        calls.push_back(o.name);
        if (o.name == "a") {
            manager.removeObserver(b); // not called later in this pass
            manager.addObserver(c);    // first called in the next pass
        }
    });
    EXPECT_EQ(calls, std::vector<std::string>{"a"});
    calls.clear();
    manager.notifyObserversWithBlock([&](Observer& o) { calls.push_back(o.name); });
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));
    // The two left are a and c; with b gone, c moves up to index 1.
    EXPECT_EQ(manager.count(), 2u);
    EXPECT_EQ(manager.indexOfObserver(b), ObserverManager<Observer>::NotFound);
    EXPECT_EQ(manager.indexOfObserver(c), 1u);
}

TEST(ObserverManagerTest, TransactionsDropNotificationsAndDeadObserversAreSkipped)
{
    std::vector<std::string> calls;
    ObserverManager<Observer> manager;
    auto a = std::make_shared<Observer>(&calls, "a");
    auto gone = std::make_shared<Observer>(&calls, "gone");
    manager.addObserver(a);
    manager.addObserver(gone);
    // This was the only strong reference in the test, so the observer dies while still registered.
    // The last notification before the re-adding check therefore expects a alone.
    gone.reset();
    // Transactions nest. After two begins and one end the depth is still 1, so the second
    // notification below is dropped like the first.
    manager.beginTransaction();
    manager.beginTransaction();
    manager.notifyObserversWithBlock([&](Observer& o) { calls.push_back(o.name); });
    manager.endTransaction();
    manager.notifyObserversWithBlock([&](Observer& o) { calls.push_back(o.name); });
    EXPECT_TRUE(calls.empty()) << "dropped, not deferred";
    manager.endTransaction();
    manager.endTransaction(); // already 0: stays 0
    manager.notifyObserversWithBlock([&](Observer& o) { calls.push_back(o.name); });
    EXPECT_EQ(calls, std::vector<std::string>{"a"});

    // Removed and added back inside one pass: kept, called from the next pass.
    calls.clear();
    // Removal comes first because adding an observer that is still registered is a programming
    // error. Each of the two passes calls a once, which gives two entries.
    manager.notifyObserversWithBlock([&](Observer& o) {
        manager.removeObserver(a);
        manager.addObserver(a);
        calls.push_back(o.name);
    });
    manager.notifyObserversWithBlock([&](Observer& o) { calls.push_back(o.name); });
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "a"}));
}

#if QV_ASSERTIONS_ENABLED
// Built only with assertions enabled, since the check under test is an assertion. EXPECT_DEATH
// runs the statement in a child process, so the abort does not end the test program.
TEST(ObserverManagerDeathTest, AddingTwiceIsAProgrammingError)
{
    ObserverManager<Observer> manager;
    auto a = std::make_shared<Observer>(nullptr, "a");
    manager.addObserver(a);
    EXPECT_DEATH(manager.addObserver(a), "The added observer is already observing this object.");
}
#endif

// Gives each test its own volume folder containing a firm link list. TearDown also runs after a
// failed ASSERT, so the folder does not outlive the test.
class FirmLinkedVolumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folder.
        volume = fs::temp_directory_path() / ("qv-firmlinks-" + std::to_string(::getpid()));
        // Must come before the write, because an ofstream does not create missing directories.
        fs::create_directories(volume / "usr/share");
        // A line holds a path, a tab and a relative path, and the tree is built from the part
        // after the tab. The last three lines are edge cases: no tab, a trailing slash and a
        // doubled slash. The temporary stream closes at the end of the statement, so the list is
        // on disk before a test reads it.
        std::ofstream(volume / "usr/share/firmlinks") << "/Applications\tApplications\n"
                                                         "/Library/Audio\tLibrary/Audio\n"
                                                         "no tab on this line\n"
                                                         "/Users\tUsers/\n"
                                                         "/x\ta//b\n";
    }
    void TearDown() override { fs::remove_all(volume); }
    fs::path volume;
};

TEST_F(FirmLinkedVolumeTest, ReadsTheFirmLinkList)
{
    const auto root = FirmLinkedVolume::rootNodeFromVolumePath(volume.string());
    ASSERT_NE(root, nullptr);
    // The line without a tab adds nothing, and x does not appear because it stands before the tab.
    EXPECT_EQ(root->children.size(), 4u); // Applications, Library, Users, a
    EXPECT_TRUE(FirmLinkNodeIsLeaf(FirmLinkNodeGetChild(root, "Applications")));
    const auto library = FirmLinkNodeGetChild(root, "Library");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(FirmLinkNodeGetChild(library, "Audio"), nullptr);
    // The trailing slash must not add an unnamed child, or Users would no longer be a leaf.
    EXPECT_TRUE(FirmLinkNodeIsLeaf(FirmLinkNodeGetChild(root, "Users")));
    // The doubled slash is treated as one separator, so b hangs directly below a.
    EXPECT_NE(FirmLinkNodeGetChild(FirmLinkNodeGetChild(root, "a"), "b"), nullptr);
    EXPECT_EQ(FirmLinkedVolume::rootNodeFromVolumePath("/no/such/volume"), nullptr);
}

TEST_F(FirmLinkedVolumeTest, VolumesFromDescriptionsAndNodeLookups)
{
    EXPECT_TRUE(FirmLinkedVolume::firmLinkedVolumesForVolumeAtPath(volume.string(), "G", {}).empty());
    const FirmLinkedVolumeDescriptions descriptions = {
        FirmLinkedVolumeDescription::firmLinkedVolumeDesciptionWithPath("/data", 64, "g1"),
        FirmLinkedVolumeDescription::firmLinkedVolumeDesciptionWithPath("/other-data", 64, "g2"),
        FirmLinkedVolumeDescription::firmLinkedVolumeDesciptionWithPath("/vm", 8, ""),
        FirmLinkedVolumeDescription::firmLinkedVolumeDesciptionWithPath("/plain", 0, "G1"),
    };
    // G1 also matches g1, so group names are compared without regard to case. The volume of group
    // g2 is left out and the others keep their order: /data, /vm, /plain.
    const auto volumes = FirmLinkedVolume::firmLinkedVolumesForVolumeAtPath(volume.string(), "G1", descriptions);
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0]->mountPath(), "/data");
    EXPECT_NE(volumes[0]->rootNode(), nullptr);
    EXPECT_FALSE(volumes[0]->hasFixedSize());
    EXPECT_TRUE(volumes[1]->hasFixedSize());
    EXPECT_FALSE(volumes[2]->hasFixedSize()) << "role 0 has no fixed size";
    // The data volume lookup is narrower: only one of the three volumes selected above remains.
    EXPECT_EQ(FirmLinkedVolume::firmLinkedDataVolumesAtPath(volume.string(), "g1", descriptions).size(), 1u);

    const auto& data = *volumes[0];
    // The mount path itself stands for the root node, and longer paths are followed downwards from
    // there. Library/Fonts finds nothing although Library exists, because each component needs a
    // node.
    EXPECT_EQ(data.childNodeWithPath("/data"), data.rootNode());
    EXPECT_NE(data.childNodeWithPath("/data/Library/Audio"), nullptr);
    EXPECT_EQ(data.childNodeWithPath("/data/Library/Fonts"), nullptr);
    EXPECT_EQ(data.childNodeWithPath("/elsewhere"), nullptr);
    EXPECT_EQ(data.childNodeWithPath("/DATA"), nullptr); // exact comparison
    EXPECT_EQ(data.firmLinkedPathForPath("/data"), volume.string());
    EXPECT_EQ(data.firmLinkedPathForPath("/data/x"), "");
    // The folder and the name are joined before the comparison, so / and data give /data. Unlike
    // group names, case counts here.
    EXPECT_TRUE(data.matchMountPointAtFolderPath("/", "data"));
    EXPECT_FALSE(data.matchMountPointAtFolderPath("/", "Data"));
    // With 0 the result is the volume path itself; with all bits set it is /data alone, without
    // /vm or /plain.
    EXPECT_EQ(FirmLinkedVolume::snapshotPathsFromVolumePath("/", 0, volumes), std::vector<std::string>{"/"});
    EXPECT_EQ(FirmLinkedVolume::snapshotPathsFromVolumePath("/", 0xFFFFFFFFu, volumes),
              std::vector<std::string>{"/data"});
    EXPECT_EQ(FirmLinkedVolume::rootNodeFromSonomaLibraryContainers(), nullptr);
}

} // namespace
} // namespace qv
