// Cloud sources: the account's space in the tree, the summary request's
// results and what the source tells its observers.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/links/CloudHardLinkTable.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudService.h"
#include "engine/items/CloudDirectoryItem.h"
#include "engine/items/CloudFileItem.h"
#include "engine/items/SpecialItem.h"
#include "sources/CloudSource.h"
#include "sources/CloudSourceSummaryRequest.h"
#include "sources/GetVolumeSizeSourceVisitor.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace qv {
namespace {

using test::FakeServiceAccount;

// Counts the three cloud notifications the tests assert on. The remaining overrides are empty.
struct Observer final : CloudSourceObserver {
    int summaries = 0, offline = 0, unauthorized = 0;
    void sourceIconDidChange(Source*) override {}
    void sourceTopmostDirectoryDidChange(Source*) override {}
    void sourceDisplayNameDidChange(Source*) override {}
    void sourceIsStarredDidChange(Source*) override {}
    void sourcePathDidChange(Source*, bool, bool) override {}
    void sourceIsUnmountedDidChange(Source*) override {}
    void cloudSourceSpaceSummaryDidChange(CloudSource*) override { ++summaries; }
    void cloudSourceOfflineDidChange(CloudSource*) override { ++offline; }
    void cloudSourceUnauthorizedDidChange(CloudSource*) override { ++unauthorized; }
};

class CloudSourcesTest : public ::testing::Test {
protected:
    // The account gets its credentials before the source is created, so the source starts out
    // authorized and a later setCredentials(nullptr) is a real change. The fixture keeps its own
    // reference to the observer, to read the counts.
    void SetUp() override
    {
        test::cloudTestApplication();
        account = std::make_shared<FakeServiceAccount>();
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("a", "r"));
        source = CloudSource::create(account);
        observer = std::make_shared<Observer>();
        source->addObserver(observer);
    }

    // A scanned tree of `scanned` bytes in one file.
    void giveTree(uint64_t scanned)
    {
        // The root of the tree, named "/" like the source's own path and marked as topmost before
        // it is handed over.
        auto top = Item::makeWithName<CloudDirectoryItem>("/");
        top->setIsTopmostDirectory(true);
        auto file = Item::makeWithName<CloudFileIDItem>("data", "D");
        file->setSizeInBytes(scanned);
        top->addObjectToChildItems(file);
        // Adds the sizes up before the source gets the tree. The special items are worked out from
        // the scanned total, so a root without its size would make all used space look unscanned.
        top->calculateSizeInBytesRecursively();
        source->setTopmostDirectory(top);
    }

    std::shared_ptr<FakeServiceAccount> account;
    std::shared_ptr<CloudSource> source;
    std::shared_ptr<Observer> observer;
};

TEST(CloudSpaceSummaryTest, TeamUsedAboveUsedIsOtherUsersSpace)
{
    // The arguments are capacity, used and team used. Used is the larger of 300 and 700, others
    // have 700 - 300 = 400, and 1000 - 700 = 300 is free.
    const CloudSpaceSummary team(1000, 300, 700);
    EXPECT_EQ(team.usedBytes(), 700u);
    EXPECT_EQ(team.otherUsersBytes(), 400u);
    EXPECT_EQ(team.freeBytes(), 300u);
    // Team used of 200 is below the account's own 300, so it is ignored: used stays 300 and the
    // others' share is 0 instead of an unsigned wrap-around.
    const CloudSpaceSummary below(1000, 300, 200);
    EXPECT_EQ(below.usedBytes(), 300u);
    EXPECT_EQ(below.otherUsersBytes(), 0u);
    // More used than the capacity holds: free space stops at 0, where the unsigned 100 - 300 would
    // give a huge number, and overflow() reports the case.
    const CloudSpaceSummary over(100, 300, 0);
    EXPECT_EQ(over.freeBytes(), 0u);
    EXPECT_TRUE(over.overflow());
    EXPECT_TRUE(CloudSpaceSummary(1, 2, 3).isEqualToSummary(CloudSpaceSummary(1, 2, 3)));
    EXPECT_FALSE(CloudSpaceSummary(1, 2, 3).isEqualToSummary(CloudSpaceSummary(1, 3, 3)));
}

TEST_F(CloudSourcesTest, TheSourceIsTheAccountsRoot)
{
    EXPECT_EQ(source->path(), "/");
    EXPECT_EQ(source->displayName(), test::kFakeCloudName);
    EXPECT_TRUE(source->isCloud());
    EXPECT_TRUE(source->testIfMounted());
    EXPECT_FALSE(source->isReadOnly());
    EXPECT_FALSE(source->canBeStarred());
    EXPECT_EQ(source->sizeMathBase(), 1000);
    // The cast yields null for another kind of table, so this checks the concrete type behind the
    // reference.
    EXPECT_NE(dynamic_cast<CloudHardLinkTable*>(&source->hardLinks()), nullptr);
    // The host is added in brackets to the name of the root only; a deeper path shows its last
    // component, as "/Docs/Report" does below.
    source->setDecoratedNameHost("ann@example.org");
    std::string decorated = test::kFakeCloudName;
    decorated += " (ann@example.org)";
    EXPECT_EQ(source->displayNameAtPath("/"), decorated);
    EXPECT_EQ(source->displayNameAtPath("/Docs/Report"), "Report");
    auto missing = makeRef<CloudFileItem>();
    missing->setCloudMissing(true);
    // Both calls use the same path and differ only in the item's cloud-missing flag, so the answer
    // comes from the item: 0 for missing, 1 for present.
    EXPECT_EQ(source->itemExistsAtPath("/x", missing.get()), 0);
    EXPECT_EQ(source->itemExistsAtPath("/x", makeRef<CloudFileItem>().get()), 1);
}

TEST_F(CloudSourcesTest, HiddenOtherAndUnknownSpace)
{
    // Each row gives the three account figures and the scanned bytes, then for each special item
    // whether it is shown and its size. With U as the larger of used and team used, free is
    // capacity - U, hidden is U - scanned, other is team - used and unknown is used - scanned,
    // each at least 0. Row four: U is 700, so free is 300, hidden 500, other 400 and unknown 100,
    // and other and unknown together make up hidden. A capacity of 0 means no limit and sets all
    // of them to 0.
    struct Case {
        uint64_t capacity, used, teamUsed, scanned;
        bool freeShown;
        uint64_t free;
        bool hiddenShown;
        uint64_t hidden;
        bool otherShown;
        uint64_t other;
        bool unknownShown;
        uint64_t unknown;
    } cases[] = {
        // capacity used team scanned | free | hidden | other | unknown
        {1000, 600, 0, 600, true, 400, false, 0, false, 0, false, 0},    // all scanned
        {1000, 600, 0, 500, true, 400, true, 100, false, 0, false, 100}, // unknown only: no item of its own
        {1000, 300, 700, 300, true, 300, true, 400, true, 400, false, 0}, // other users' space
        {1000, 300, 700, 200, true, 300, true, 500, true, 400, true, 100},
        {0, 600, 0, 500, false, 0, false, 0, false, 0, false, 0}, // unlimited: no free space, nothing hidden
        {1000, 600, 0, 700, true, 400, false, 0, false, 0, false, 0},     // more scanned than used
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << " " << c.used << " " << c.teamUsed << " " << c.scanned);
        // The source is shared by all rows, so each row brings a fresh tree first and its figures
        // second. The figures are then compared with this row's scanned bytes and not with the
        // last row's.
        giveTree(c.scanned);
        source->setSpaceSummary(std::make_shared<CloudSpaceSummary>(c.capacity, c.used, c.teamUsed));
        SpecialItem* freeSpace = source->specialItem(SpecialType::FreeSpace);
        SpecialItem* hidden = source->specialItem(SpecialType::HiddenSpace);
        SpecialItem* other = source->specialItem(SpecialType::OtherUsersSpace);
        SpecialItem* unknown = source->specialItem(SpecialType::UnknownSpace);
        // The four items exist in each row, even where nothing is to be shown; hidden() is what
        // tells a shown item from one that isn't. The assertion also guards the dereferences
        // below.
        ASSERT_TRUE(freeSpace && hidden && other && unknown);
        // Holds for the unlimited row as well, where the free space item is hidden but still comes
        // first.
        EXPECT_EQ(source->topmostDirectory()->childItems()[0].get(), freeSpace) << "free space leads";
        // Other users' space lies inside the hidden space, so its bytes are a part of the hidden
        // size and must not be added to it.
        EXPECT_EQ(other->parentDirectory(), hidden);
        EXPECT_EQ(!freeSpace->hidden(), c.freeShown);
        if (c.freeShown) {
            EXPECT_EQ(freeSpace->sizeInBytes(), c.free);
        }
        EXPECT_EQ(!hidden->hidden(), c.hiddenShown);
        // The fixed size is checked for items that aren't shown too. In row two the unknown item
        // keeps its 100 bytes although it is hidden, because the hidden space item already shows
        // the same 100.
        EXPECT_EQ(hidden->fixedSizeInBytes(), c.hidden);
        EXPECT_EQ(!other->hidden(), c.otherShown);
        EXPECT_EQ(other->fixedSizeInBytes(), c.other);
        EXPECT_EQ(!unknown->hidden(), c.unknownShown);
        EXPECT_EQ(unknown->fixedSizeInBytes(), c.unknown);
    }
}

TEST_F(CloudSourcesTest, ObserversHearChangesOnly)
{
    source->setSpaceSummary(std::make_shared<CloudSpaceSummary>(10, 5, 0));
    // A different object with equal figures: the comparison is by value, so the observer isn't
    // called a second time.
    source->setSpaceSummary(std::make_shared<CloudSpaceSummary>(10, 5, 0));
    EXPECT_EQ(observer->summaries, 1);
    source->setSpaceSummary(std::make_shared<CloudSpaceSummary>(10, 6, 0));
    EXPECT_EQ(observer->summaries, 2);
    source->setOffline(true);
    source->setOffline(true);
    EXPECT_EQ(observer->offline, 1);
    EXPECT_FALSE(source->isUnauthorized());
    // Only the account is changed here. The source learns of it from the account, and its observer
    // is told before the call returns.
    account->setCredentials(nullptr);
    EXPECT_TRUE(source->isUnauthorized());
    EXPECT_EQ(observer->unauthorized, 1);
}

// An account's quota figures change as files come and go elsewhere: each
// change resizes the special items and keeps every colour. Only the first
// figures, which bring the special items into the tree, colour it.
TEST_F(CloudSourcesTest, NewQuotaFiguresKeepEveryColour)
{
    // Shared with the worker: a failed assertion leaves no dangling count.
    const auto colourings = std::make_shared<std::atomic<int>>(0);
    // The test object's address is the key under which the colorer is registered, and the same key
    // removes it at the end. The counter is captured by value as a shared pointer and is atomic,
    // since the worker raises it while the test reads it.
    SourceTreeColoring::setColorer(this, [colourings](DirectoryItem*, const SpecialItemMap&,
                                                      const std::atomic<bool>&) {
        ++*colourings;
        return true;
    });
    // Runs the main loop until the colours are ready, and gives false if that takes more than 60
    // seconds.
    const auto coloured = [&] {
        return dispatch::MainLoop::runUntil([&] { return source->treeColoring().colorsAreReady(); },
                                            std::chrono::seconds(60));
    };
    giveTree(500);
    ASSERT_TRUE(coloured());
    // Taken once the tree's own colouring has finished. How many calls that needs isn't fixed
    // here; the next check counts from this number.
    const int ofTheTree = *colourings;

    source->setSpaceSummary(std::make_shared<CloudSpaceSummary>(1000, 600, 0));
    ASSERT_TRUE(coloured());
    EXPECT_EQ(*colourings, ofTheTree + 1) << "the first figures bring the special items";

    source->setSpaceSummary(std::make_shared<CloudSpaceSummary>(1000, 650, 0));
    // Asked at once, without running the loop: a new colouring would leave the colours unready at
    // this point.
    EXPECT_TRUE(source->treeColoring().colorsAreReady()) << "no colouring for new figures";
    // The item was resized all the same: 650 used less 500 scanned is 150, up from 100 with the
    // first figures.
    EXPECT_EQ(source->specialItem(SpecialType::HiddenSpace)->fixedSizeInBytes(), 150u);

    SourceTreeColoring::removeColorer(this);
}

TEST_F(CloudSourcesTest, TheGaugeShowsUsedBytesLessWhatTheTreeLost)
{
    giveTree(500);
    source->setSpaceSummary(std::make_shared<CloudSpaceSummary>(1000, 600, 0));
    GetVolumeSizeSourceVisitor visitor;
    // Gives 600, the account's used bytes, and not the 500 that the tree holds.
    visitor.visitItem(source->topmostDirectory());
    EXPECT_EQ(visitor.sizeInBytes(), 600u);
    // The scanned item, after the special items that lead the folder.
    for (const Ref<Item>& child : source->topmostDirectory()->childItems())
        if (child->isSortable()) {
            // Takes the file's 500 bytes out of the tree, so the gauge falls from 600 to 600 - 500
            // = 100.
            child->setCollected(true);
            break;
        }
    // The same visitor is used again, so a visit has to replace the earlier result: adding up
    // would give 700.
    visitor.visitItem(source->topmostDirectory());
    EXPECT_EQ(visitor.sizeInBytes(), 100u);
}

// ----- The summary request

class FakeSummary final : public CSSummaryRequestProtocol {
public:
    // Only notes the call. The test plays the service and delivers the answer itself through
    // delegate_.
    void start() override { started = true; }
    void stop() override { stopped = true; }
    CSSummaryRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSSummaryRequestDelegate* d) override { delegate_ = d; }
    CSSummaryRequestDelegate* delegate_ = nullptr;
    bool started = false, stopped = false;
};

// Counts the outcomes and keeps the values of the latest one. The counters show that a request
// reports once, which the values alone could not.
struct SummaryListener final : CloudSourceSummaryRequestDelegate {
    int completed = 0, failed = 0;
    uint64_t result = 0, total = 0, used = 0, team = 0;
    QString permission, drive;
    void cloudSourceSummaryRequestDidComplete(CloudSourceSummaryRequest&, uint64_t t, uint64_t u, uint64_t tu,
                                              const QString& p, const QString& d) override
    {
        ++completed;
        total = t;
        used = u;
        team = tu;
        permission = p;
        drive = d;
    }
    void cloudSourceSummaryRequestDidFail(CloudSourceSummaryRequest&, uint64_t r) override
    {
        ++failed;
        result = r;
    }
};

TEST_F(CloudSourcesTest, SummaryResultsAndFailures)
{
    std::shared_ptr<FakeSummary> service;
    // Each start() asks the factory for a new service, and the lambda leaves it in the local
    // variable, where the test can reach it. The capture is by reference, so the factory may only
    // be called while this test's locals exist.
    account->summaryFactory = [&] { return service = std::make_shared<FakeSummary>(); };
    SummaryListener listener;
    auto request = std::make_shared<CloudSourceSummaryRequest>(account);
    request->setDelegate(&listener);
    request->start();
    ASSERT_TRUE(service && service->started);
    // The figures arrive as total, used and team used, and are passed on in that order.
    service->delegate_->summaryRequestDidComplete(*service, 100, 40, 60, "perm", "business");
    EXPECT_EQ(listener.completed, 1);
    EXPECT_EQ(listener.team, 60u);
    EXPECT_EQ(listener.permission, "perm");
    // The request detaches itself from the service once it has its answer, so a late second call
    // can't reach it. The test's own reference keeps the service alive for this check.
    EXPECT_EQ(service->delegate_, nullptr);

    // Each entry holds the service's failure type, the result the listener must get and whether
    // the source ends up unauthorized. Only type 1 does that.
    const std::tuple<uint64_t, uint64_t, bool> cases[] = {{1, 7, true}, {2, 10, false}, {3, 9, false}, {4, 6, false}};
    for (const auto& [type, result, unauthorized] : cases) {
        // Type 1 leaves the source unauthorized. Without new credentials the later rounds would
        // still find it so and fail.
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("a", "r"));
        // Assigns over the same object, so the address that the request holds as its delegate
        // stays valid while the counters go back to 0.
        listener = SummaryListener();
        request->start();
        service->delegate_->summaryRequestDidFail(*service, RequestError{"S", 1, "no"}, type);
        EXPECT_EQ(listener.failed, 1);
        EXPECT_EQ(listener.result, result);
        // The request was made from the account and knows nothing of this source, so the state can
        // only get here through the account they share.
        EXPECT_EQ(source->isUnauthorized(), unauthorized);
    }

    // Without a factory there is no service to ask. The request still reports a failure, with the
    // same result 7 as type 1, but the test has to run the loop until it arrives.
    account->summaryFactory = nullptr;
    listener = SummaryListener();
    request->start();
    ASSERT_TRUE(test::runUntil([&] { return listener.failed == 1; }));
    EXPECT_EQ(listener.result, 7u);
}

} // namespace
} // namespace qv
