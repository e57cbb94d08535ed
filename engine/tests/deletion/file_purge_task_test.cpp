/*
 * Checks a purge of reclaimable disk space and the deletion requests that drive it, with fakes in
 * place of the snapshot and recovery services. The fakes write each delete, thin, recover and
 * cancel call to one shared journal, so a test asserts both which calls were made and their order.
 * A test installs the fakes first, then starts a task or request, waits for its end and only then
 * reads the journal. Hooks on the snapshot fake let a test stop the work from inside a call or
 * change what the next listing returns.
 */
#include "engine/items/DirectoryItem.h"
#include "engine/deletion/FileDeletionRequest.h"
#include "engine/deletion/FilePurgeTask.h"
#include "engine/tasks/ProgressCounterProtocol.h"
#include "engine/deletion/PurgeProvider.h"
#include "engine/items/SnapshotItem.h"
#include "engine/scan/SnapshotProvider.h"
#include "engine/items/SpecialItem.h"
#include "engine/tests/support/ItemTreeFixture.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/Queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;

// Everything the providers were asked, in order, as one list of lines.
struct Journal {
    // Recoveries complete on a worker queue and may start the next one there, so lines can be
    // added from a thread other than the test's.
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    // Returns a copy made under the lock, so the caller can compare or iterate while a late block
    // still adds lines.
    std::vector<std::string> read()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// Answers listings from plain vectors that the test fills in, and journals only the calls that
// change something: deletions and thinnings. Listings and path queries leave no line, so expected
// journals need not mention them.
class FakeSnapshots final : public SnapshotProvider {
public:
    explicit FakeSnapshots(Journal& journal) : journal_(journal) {}
    std::vector<std::string> paths;
    std::vector<std::string> names; // listed at every path
    std::vector<uint32_t> ids;      // their identifiers; 1, 2... when empty
    std::function<void(const std::string&)> onDelete;
    std::function<void()> onPaths; // on the deletion's driver, before its purge

    std::vector<std::string> snapshotPathsFromVolumePath(const std::string&) override
    {
        if (onPaths)
            onPaths();
        return paths;
    }
    LocalSnapshotList listLocalSnapshotsAtPath(const std::string&) override
    {
        LocalSnapshotList list;
        for (size_t i = 0; i < names.size(); ++i) {
            list.names.push_back(names[i]);
            // Identifiers pair with names by index, and a missing one falls back to its position
            // plus one: with names {x, y} and ids {11} the list holds 11 and 2.
            list.objIDs.push_back(i < ids.size() ? ids[i] : uint32_t(i + 1));
        }
        return list;
    }
    // Reports failure through outError, so a caller gets no usable size from this fake and the 0
    // is not a measurement.
    uint64_t snapshotRangeSizeAtPath(const std::string&, uint64_t, uint64_t, bool* outError) override
    {
        *outError = true;
        return 0;
    }
    int deleteLocalSnapshotNamed(const std::string&, const std::string& name) override
    {
        // The line is written before the hook runs, so a deletion whose hook stops the task still
        // appears in the journal.
        journal_.add("delete " + name);
        if (onDelete)
            onDelete(name);
        // The status is 0 even when the hook leaves the name listed. Only a fresh listing can then
        // show that the snapshot survived.
        return 0;
    }
    int thinLocalSnapshots(const std::string& volumePath) override
    {
        journal_.add("thin " + volumePath);
        return 0;
    }

private:
    Journal& journal_;
};

class FakePurge final : public PurgeProvider {
public:
    explicit FakePurge(Journal& journal) : journal_(journal) {}
    bool succeed = true;
    uint64_t startRecovery(const std::string& path, Completion completion) override
    {
        journal_.add("recover " + path);
        // The outcome is copied before queueing, so the block on the worker never reads a member
        // that the test may change.
        const bool ok = succeed;
        // Queued rather than called inline: the completion runs on a worker and may even run
        // before the caller has received the identifier.
        dispatch::Queue::global().async([completion = std::move(completion), ok] { completion(ok, 0); });
        // Pre-increment makes the first identifier 1, so 0 is not handed out as the counter
        // starts.
        return ++ids_;
    }
    // Ignores which recovery is meant; the line alone makes an unexpected cancel break an exact
    // journal comparison.
    void cancelRecovery(uint64_t) override { journal_.add("cancel"); }

private:
    Journal& journal_;
    std::atomic<uint64_t> ids_{0}; // a completion may start the next recovery on a worker
};

// Installs both fakes as the current providers for as long as it lives. The journal must stay the
// first member: the fakes keep a reference to it, and members are built in declaration order and
// destroyed in reverse. Create it before the task or request under test.
struct Providers {
    Journal journal;
    std::shared_ptr<FakeSnapshots> snapshots = std::make_shared<FakeSnapshots>(journal);
    std::shared_ptr<FakePurge> purge = std::make_shared<FakePurge>(journal);
    Providers()
    {
        SnapshotProvider::setCurrent(snapshots);
        PurgeProvider::setCurrent(purge);
    }
    ~Providers()
    {
        // Uninstalls the fakes before the members are destroyed, so the next test or loop pass
        // does not find a provider whose journal is gone.
        SnapshotProvider::setCurrent(nullptr);
        PurgeProvider::setCurrent(nullptr);
    }
};

// Pins the order of a whole purge: snapshot deletions path by path, then a thinning per path, then
// a recovery per path. Deletions and thinnings happen only when snapshots are supported and some
// are listed.
TEST(FilePurgeTask, SequencesSnapshotDeletionThinningAndRecoveries)
{
    struct Case {
        const char* name;
        bool supportsSnapshots;
        std::vector<std::string> paths;
        std::vector<std::string> names;
        std::vector<std::string> expected;
        // Number of progress steps, one for each journal line expected.
        uint64_t total;
    };
    // Without snapshot support the extra path and the listed name are both ignored and only the
    // volume is recovered. With support, "/vol" is recovered once when the path list already
    // contains it, and is added in front when it does not, as the "/VOL" row shows.
    const Case cases[] = {
        {"no snapshots", false, {"/vol", "/vol/.snap"}, {"s1"}, {"recover /vol"}, 1},
        {"snapshots, none listed", true, {"/vol", "/vol/.snap"}, {}, {"recover /vol", "recover /vol/.snap"}, 2},
        // Paths are compared exactly: "/VOL" is another path here.
        {"letter case", true, {"/VOL"}, {}, {"recover /vol", "recover /VOL"}, 2},
        {"snapshots listed",
         true,
         {"/vol", "/vol/.snap"},
         {"a.2024-01-02-030405", "b"},
         {"delete a.2024-01-02-030405", "delete b", "delete a.2024-01-02-030405", "delete b", "thin /vol",
          "thin /vol/.snap", "recover /vol", "recover /vol/.snap"},
         2 + 2 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fakes for each case, so the journal starts empty.
        Providers providers;
        providers.snapshots->names = c.names;
        auto task = FilePurgeTask::create("/vol", c.supportsSnapshots, c.paths);
        task->start();
        task->waitForCompletion();
        EXPECT_EQ(providers.journal.read(), c.expected);
        ASSERT_NE(task->progressCounter(), nullptr);
        EXPECT_EQ(task->progressCounter()->progress(), 1.0L);
        EXPECT_FALSE(task->hasFailed());
        auto* absolute = task->progressCounter().get();
        // In the last case, two names at two paths give 4 deletions, and 2 thinnings and 2
        // recoveries bring the count to 8.
        EXPECT_EQ(absolute->absoluteProgressCount(), c.total);
    }
}

// A stop made from inside the first deletion lets that call finish, but no further deletion,
// thinning or recovery may follow it.
TEST(FilePurgeTask, StopDuringSnapshotDeletionSkipsTheRest)
{
    Providers providers;
    providers.snapshots->names = {"s1", "s2", "s3"};
    std::shared_ptr<FilePurgeTask> task = FilePurgeTask::create("/vol", true, {"/vol"});
    // The hook lives in the fake, which outlives the task here; a strong capture would keep the
    // task alive until the providers are torn down.
    std::weak_ptr<FilePurgeTask> weak = task;
    providers.snapshots->onDelete = [weak](const std::string& name) {
        if (name == "s1")
            if (auto self = weak.lock())
                self->stop();
    };
    task->start();
    task->waitForCompletion();
    EXPECT_TRUE(task->isStopped());
    // Let a block that was still running finish before reading the journal.
    dispatch::Queue::global().sync([] {});
    // s2 and s3 were listed too, so their absence, with that of any thin or recover line, shows
    // that the stop was honoured.
    EXPECT_EQ(providers.journal.read(), std::vector<std::string>{"delete s1"});
}

// The path list is empty, yet the volume itself is still recovered, and that single failed
// recovery is enough to mark the task failed.
TEST(FilePurgeTask, FailedRecoveryIsReported)
{
    Providers providers;
    providers.purge->succeed = false;
    auto task = FilePurgeTask::create("/vol", false, {});
    task->start();
    task->waitForCompletion();
    EXPECT_TRUE(task->hasFailed());
}

TEST(SnapshotCommands, DateComponentOfANameAndArgumentVectors)
{
    // The date must fill a whole component between dots, digit for digit: five final digits
    // instead of six give an empty result. With two dates in a name the last wins, and a leading
    // or trailing dot does no harm.
    const std::pair<const char*, const char*> names[] = {
        {"com.example.backup.2024-05-06-070809.local", "2024-05-06-070809"},
        {"2024-05-06-070809", "2024-05-06-070809"},
        {"a.2023-01-01-000000.2024-05-06-070809", "2024-05-06-070809"},
        {"a.2024-05-06-07080", ""},
        {"nodate", ""},
        {"", ""},
        {".2024-05-06-070809", "2024-05-06-070809"},
        {"2024-05-06-070809.", "2024-05-06-070809"},
    };
    for (const auto& [name, date] : names)
        EXPECT_EQ(SnapshotDateComponentForName(name), date) << name;

    // No shell: metacharacters reach the program as they are.
    EXPECT_EQ(RunCommandWithArguments({"test", "a;b $(x)", "=", "a;b $(x)"}), 0);
    // The program's own exit status is passed back: test exits with 1 when the strings differ.
    EXPECT_EQ(RunCommandWithArguments({"test", "a", "=", "b"}), 1);
    // A program that cannot be started gives -1, which keeps it apart from an ordinary exit
    // status; an empty argument list gives the same.
    EXPECT_EQ(RunCommandWithArguments({"qv-no-such-program-anywhere"}), -1);
    EXPECT_EQ(RunCommandWithArguments({}), -1);
}

// Counts the reports so that a second one is noticed, and copies the outcome because the tests
// read it after the callback has returned.
struct Recorder final : DeletionRequestDelegate {
    int calls = 0;
    DeletionOutcome outcome;
    void deletionRequestDidFinish(DeletionRequestProtocol*, const DeletionOutcome& result) override
    {
        ++calls;
        outcome = result;
    }
};

// The volume "/vol" as a scan leaves it, with its purgeable-space item.
struct PurgeableVolume {
    // Declared before the root, which is given its address, so it is destroyed after the root.
    fixture::PathSource source{"/vol"};
    Ref<DirectoryItem> root = fixture::directory("/vol");
    Ref<SpecialItem> purgeable = makeRef<SpecialItem>(SpecialType::PurgeableSpace);
    PurgeableVolume()
    {
        root->setIsTopmostDirectory(true);
        root->setParentSource(&source);
        purgeable->setName("Purgeable");
        root->addObjectToChildItems(purgeable);
    }
    // A deletion of the purgeable item alone.
    FileDeletionRequest::Parameters parameters() const
    {
        FileDeletionRequest::Parameters parameters;
        parameters.volumePath = "/vol";
        parameters.inputItems = {Ref<Item>(purgeable)};
        parameters.isVolume = true;
        return parameters;
    }
};

// The deletion of a purgeable-space item runs the purge and waits for it; a
// purge that fails leaves the item standing and says so.
TEST(FileDeletionRequestPurge, PurgeableItemRunsThePurgeAndReportsAFailure)
{
    for (const bool succeed : {true, false}) {
        SCOPED_TRACE(succeed);
        Providers providers;
        providers.purge->succeed = succeed;
        // A new volume for each pass, because a successful purge leaves the item marked deleted.
        PurgeableVolume volume;
        Ref<SpecialItem>& purgeable = volume.purgeable;
        auto request = FileDeletionRequest::create(volume.parameters());
        Recorder recorder;
        request->setDelegate(&recorder);
        request->start();
        ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return recorder.calls > 0; }, 30s));
        // A failed purge does not change the request's result; it shows in the failure list and in
        // the item that stays undeleted.
        EXPECT_EQ(recorder.outcome.result, kFileRequestResultNone);
        EXPECT_EQ(providers.journal.read(), std::vector<std::string>{"recover /vol"});
        EXPECT_EQ(purgeable->isDeleted(), succeed);
        EXPECT_EQ(recorder.outcome.failures.empty(), succeed);
    }
}

// A stop that arrives before the purge task exists: the deletion still ends,
// reports once with the stop's result, and the purgeable item stays.
TEST(FileDeletionRequestPurge, StopBeforeThePurgeStartsEndsTheDeletion)
{
    Providers providers;
    PurgeableVolume volume;
    Ref<SpecialItem>& purgeable = volume.purgeable;
    FileDeletionRequest::Parameters parameters = volume.parameters();
    // Snapshot support makes the request ask for the snapshot paths, and that query is where the
    // hook below issues the stop.
    parameters.supportsSnapshots = true;
    auto request = FileDeletionRequest::create(parameters);
    std::weak_ptr<FileDeletionRequest> weak = request;
    providers.snapshots->onPaths = [weak] {
        if (auto self = weak.lock())
            self->stopWithResult(kFileRequestResultStopped);
    };
    Recorder recorder;
    request->setDelegate(&recorder);
    request->start();
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return recorder.calls > 0; }, 30s));
    // Runs whatever is still queued on the main loop, so a second report would be counted before
    // the check for exactly one.
    dispatch::MainLoop::drain();
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_EQ(recorder.outcome.result, kFileRequestResultStopped);
    EXPECT_FALSE(purgeable->isDeleted());
    // Searching backwards from position 0 can match only at the start, so this rejects lines that
    // begin with "recover" while allowing others.
    for (const std::string& line : providers.journal.read())
        EXPECT_NE(line.rfind("recover", 0), 0u) << line;
}

// Deleting the collected snapshots group: one deletion command per snapshot
// the user saw in it (never one made since the scan), one thinning of the
// volume; a snapshot that is still listed afterwards is reported not
// deleted, and so is the group.
TEST(FileDeletionRequestSnapshots, GroupDeletionAndTheMeasurementThatCorrectsIt)
{
    Providers providers;
    providers.snapshots->paths = {"/vol"};
    providers.snapshots->names = {"s.2024-01-01-000000", "stubborn"};
    providers.snapshots->ids = {11, 12};
    // A raw pointer, because the hook is stored in the fake itself and a shared one would keep the
    // fake alive through its own member.
    FakeSnapshots* fake = providers.snapshots.get();
    // Plays the part of the real deletion by dropping the name from later listings. Name and
    // identifier go together at the same index; otherwise the remaining names would take over the
    // wrong identifiers.
    fake->onDelete = [fake](const std::string& name) {
        if (name == "stubborn")
            return; // its command fails to delete it
        for (size_t i = 0; i < fake->names.size(); ++i)
            if (fake->names[i] == name) {
                fake->names.erase(fake->names.begin() + long(i));
                fake->ids.erase(fake->ids.begin() + long(i));
                // The indexes have shifted after the erase, so the loop must not go on.
                break;
            }
    };

    fixture::PathSource source("/vol");
    Ref<DirectoryItem> root = fixture::directory("/vol");
    root->setIsTopmostDirectory(true);
    root->setParentSource(&source);
    Ref<SpecialItem> group = makeRef<SpecialItem>(SpecialType::Snapshots);
    group->setName("Snapshots");
    Ref<SnapshotItem> first = makeRef<SnapshotItem>();
    first->setName("s.2024-01-01-000000");
    // Matches the identifier the fake lists for this name, as 12 does for the other one.
    first->setObjID(11);
    first->setSizeInBytes(100);
    group->addObjectToChildItems(first);
    Ref<SnapshotItem> stubborn = makeRef<SnapshotItem>();
    stubborn->setName("stubborn");
    stubborn->setObjID(12);
    group->addObjectToChildItems(stubborn);
    root->addObjectToChildItems(group);
    // "later" was made after the scan: it is not the user's to delete.
    providers.snapshots->names.push_back("later");
    providers.snapshots->ids.push_back(13);

    FileDeletionRequest::Parameters parameters;
    parameters.volumePath = "/vol";
    parameters.inputItems = {Ref<Item>(group)};
    parameters.isVolume = true;
    parameters.supportsSnapshots = true;
    auto request = FileDeletionRequest::create(parameters);
    Recorder recorder;
    request->setDelegate(&recorder);
    request->start();
    ASSERT_TRUE(dispatch::MainLoop::runUntil([&] { return recorder.calls > 0; }, 30s));

    const DeletionOutcome& outcome = recorder.outcome;
    EXPECT_EQ(outcome.result, kFileRequestResultNone);
    // No line for "later" and no recovery: the input holds the group alone, without a
    // purgeable-space item.
    const std::vector<std::string> expected{"delete s.2024-01-01-000000", "delete stubborn", "thin /vol"};
    EXPECT_EQ(providers.journal.read(), expected);
    // Deleted snapshots stay in the tree as marked children; they are not detached from the group.
    ASSERT_EQ(group->childCount(), 2u);
    EXPECT_TRUE(first->isDeleted());
    EXPECT_FALSE(stubborn->isDeleted()); // still listed
    EXPECT_FALSE(group->isDeleted());
    // The outcome carries a fresh measurement, separate from the scanned group: what is listed
    // now, including the snapshot made since the scan.
    ASSERT_NE(outcome.snapshots, nullptr);
    ASSERT_EQ(outcome.snapshots->childItems().size(), 2u);
    EXPECT_EQ(outcome.snapshots->childItems()[0]->name(), "stubborn");
    EXPECT_EQ(outcome.snapshots->childItems()[1]->name(), "later");
    // One entry only, although both the stubborn snapshot and its group remain undeleted.
    EXPECT_EQ(outcome.failures.size(), 1u);
}

} // namespace
} // namespace qv
