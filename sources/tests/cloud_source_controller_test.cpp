// The cloud source controller with a scripted service: summaries and
// authorisation, the row's data and buttons, disconnecting, and a whole
// scan, countdown, deletion and prune of a fake account.

#include "cloud/accounts/CSAccountList.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/deletion/CSDeletionRequest.h"
#include "cloud/links/CloudHardLinkTable.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudService.h"
#include "engine/items/CloudDirectoryItem.h"
#include "engine/items/CloudFileItem.h"
#include "platform/core/tests/support/EnglishTexts.h"
#include "platform/dispatch/MainLoop.h"
#include "sources/CloudSource.h"
#include "sources/CloudSourceController.h"
#include "sources/PageServices.h"
#include "sources/QVSTItemView.h"
#include "sources/SourceRowButtons.h"
#include "sources/tests/support/ControllerFixtures.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::FakeScanScript;
using test::FakeServiceAccount;

// A row that records what the controller shows, for the tests to read back. The overrides with
// empty bodies take calls whose values no test here looks at.
class CloudRowView final : public QVSTItemView {
public:
    void setAdmin(bool) override {}
    void setReady(bool) override {}
    // Answered from the recorded state, so the controller gets back the state it set last.
    bool isProgressState() const override { return state == "progress"; }
    void performLayout() override {}
    void setOverviewStateWithAnimation(bool) override { state = "overview"; }
    void setProgressStateWithAnimation(bool) override { state = "progress"; }
    void setErrorState() override { state = "error"; }
    void updateErrorTitle(const std::string& title, const std::string& message) override
    {
        errorTitle = title;
        errorMessage = message;
    }
    void updateScanProgress(double) override {}
    void updateScanProgressActiveMessage(const std::string&) override {}
    void updateScanProgressWaitingMessage(const std::string&) override {}
    void updateScanProgressWaiting(bool) override {}
    void updateScanProgressAnimationPaused(bool) override {}
    void updateDescription(const std::string& i, uint8_t, bool error, const std::string& n, const std::string& d,
                           std::optional<uint64_t> capacity) override
    {
        icon = i;
        isError = error;
        name = n;
        description = d;
        capacityBytes = capacity;
    }
    // Keeps only the visibility and the used bytes; the total is checked through the capacity
    // given to updateDescription().
    void updateGauge(bool visible, uint64_t, uint64_t used, uint64_t, uint64_t, bool, bool) override
    {
        gaugeVisible = visible;
        gaugeUsed = used;
    }
    void updateScannedBytes(bool visible, uint64_t bytes) override
    {
        scannedVisible = visible;
        scannedBytes = bytes;
    }
    void updateDeletionProgress(bool, bool, double, uint8_t) override {}
    void updateDeletionProgressHeld(bool) override {}
    void updateEdge(bool, bool) override {}

    std::string state, errorTitle, errorMessage, icon, name;
    bool isError = false, gaugeVisible = false, scannedVisible = false;
    std::string description;
    uint64_t gaugeUsed = 0, scannedBytes = 0;
    std::optional<uint64_t> capacityBytes;
};

// A report page that shows no directory and has no controller. It counts the deletions that
// finished and ignores the other calls.
class NoReportPage final : public ReportPageController {
public:
    void countdownDidStart(SourceController*) override {}
    void countdownDidTick(SourceController*) override {}
    void countdownDidStop(SourceController*) override {}
    void deletionProgressDidUpdate(SourceController*, double, uint8_t) override {}
    void deletionDidFinish(SourceController*) override { ++deletions; }
    void showErrorScopeBarMessage(const std::string&, const SourceButtonDescription*) override {}
    void hideErrorScopeBar() override {}
    void deletionIncompleteInTableDidDismiss() override {}
    void sourceDidMount() override {}
    void sourceDidUnmount() override {}
    DirectoryItem* currentDirectory() const override { return nullptr; }
    SourceController* sourceController() const override { return nullptr; }
    int deletions = 0;
};

// A summary request that stays open after start() until the test answers it with complete() or
// fail(), so the test decides how long a refresh lasts.
class FakeSummary final : public CSSummaryRequestProtocol {
public:
    void start() override { started = true; }
    void stop() override {}
    CSSummaryRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSSummaryRequestDelegate* d) override { delegate_ = d; }
    // Calls the delegate without a check, so the controller must have set itself as delegate
    // first. A total of 0 stands for unlimited storage, and "perm-9" is the value the controller
    // later returns as its permission ID.
    void complete(uint64_t total, uint64_t used) { delegate_->summaryRequestDidComplete(*this, total, used, 0, "perm-9", ""); }
    // The service's own failure (errorType 3), not a lost connection.
    void fail() { delegate_->summaryRequestDidFail(*this, RequestError{"test", 500, "server error"}, 3); }
    CSSummaryRequestDelegate* delegate_ = nullptr;
    bool started = false;
};

// A service deletion whose per-item requests succeed from the event loop.
class InstantRawDeletion final : public CSDeletionRawRequestProtocol {
public:
    // The flag in alive_ tells a block still waiting on the main queue whether this object exists;
    // the block holds it weakly and so does not prolong its life.
    explicit InstantRawDeletion(uint64_t tag) : tag_(tag), alive_(std::make_shared<bool>(true)) {}
    ~InstantRawDeletion() override { *alive_ = false; }
    void startWithCredentials(const std::shared_ptr<CSCredentials>&) override
    {
        started_ = true;
        std::weak_ptr<bool> alive = alive_;
        // The answer comes from the queue, so startWithCredentials() has returned before the
        // delegate is called. The conditions are tested when the block runs: a stop(), a dispose()
        // or the destruction of the request in between leaves the delegate uncalled.
        dispatch::Queue::main().async([this, alive] {
            if (auto flag = alive.lock(); flag && *flag && started_ && delegate_)
                delegate_->deletionRawRequestDidComplete(*this, true);
        });
    }
    void stop() override { started_ = false; }
    void dispose() override { delegate_ = nullptr; }
    bool isStarted() const override { return started_; }
    uint64_t requestTag() const override { return tag_; }
    void setDelegate(CSDeletionRawRequestDelegate* d) override { delegate_ = d; }

private:
    uint64_t tag_;
    bool started_ = false;
    CSDeletionRawRequestDelegate* delegate_ = nullptr;
    std::shared_ptr<bool> alive_;
};

// Keeps the request logic of the base class and replaces only the requests for single items, so
// the end-to-end test runs the real handling of a deletion without a network. The base class gets
// the manual clock, so its delays pass only when a test steps it.
class InstantServiceDeletion final : public CSDeletionRequest {
public:
    InstantServiceDeletion(std::vector<CSDeletionRequestItem> items, dispatch::Clock& clock)
        : CSDeletionRequest(nullptr, std::move(items), 0.1, 100, 1.0, 3, clock)
    {
    }

protected:
    // The tag is kept and returned by requestTag(), which lets the answer be matched to its item.
    std::unique_ptr<CSDeletionRawRequestProtocol> factoryRawRequest(uint64_t tag, const CSDeletionRequestItem&) override
    {
        return std::make_unique<InstantRawDeletion>(tag);
    }
    bool supportsTokenRefresh() const override { return false; }
    std::unique_ptr<OA2AccessTokenRequest> factoryTokenRefreshRequest() override { return nullptr; }
};

// One signed-in account with its source, controller and recording row. Time moves only through
// step(), and each summary request the account makes is kept for the test to answer.
class CloudControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::cloudTestApplication();
        test::installTestNavigationHistory();
        // The singleton points at a member of this fixture, so TearDown() has to clear it before
        // the fixture goes.
        ReportPageController::setSingleton(&report);
        accounts = std::make_unique<CSAccountList>(std::make_unique<test::SilentReachabilityProvider>());
        account = std::make_shared<FakeServiceAccount>();
        account->setUserID("u1");
        account->setUserName("jane@example.com");
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("a", "r"));
        // Set before the binding, so a request made while binding is recorded too. The size of the
        // vector tells how many were made, and its last element is the one to answer.
        account->summaryFactory = [this] {
            summaries.push_back(std::make_shared<FakeSummary>());
            return summaries.back();
        };
        // In the list from the start, because disconnecting is checked by the account leaving it.
        accounts->addAccount(account);
        source = CloudSource::create(account);
        controller = std::make_shared<CloudSourceController>(clock);
        controller->setAccountList(accounts.get());
        controller->bindToModel(source, &view);
    }
    void TearDown() override
    {
        // The controller goes while the report page is still registered, in case it calls it on
        // its way out; the pointer is cleared after that.
        controller.reset();
        ReportPageController::setSingleton(nullptr);
    }
    // Advances the manual clock and then runs the main queue, so the work that fell due is done on
    // return. A long step is one jump of the clock, which is why the callers advance in steps of a
    // tick.
    void step(double seconds)
    {
        clock.advance(dispatch::fromSeconds(seconds));
        dispatch::MainLoop::drain();
    }
    // The five ticks of the countdown, then the deletion to its end.
    bool countDownAndDelete()
    {
        controller->startCountdown();
        for (int i = 0; i < 5; ++i)
            step(1.0);
        // Each poll moves the clock by 0.1 s, so delays inside the deletion pass quickly. The
        // result is false when the deletion is still going at the limit, and callers assert on it.
        return dispatch::MainLoop::runUntil(
            [&] {
                step(0.1);
                return !controller->isDeleting();
            },
            std::chrono::seconds(10));
    }

    // Members are destroyed in reverse order, so the settings, clock, row and account list outlive
    // the controller that is given them.
    test::ScopedCloudTestSettings settings;
    dispatch::ManualClock clock;
    CloudRowView view;
    NoReportPage report;
    std::unique_ptr<CSAccountList> accounts;
    std::shared_ptr<FakeServiceAccount> account;
    std::vector<std::shared_ptr<FakeSummary>> summaries;
    std::shared_ptr<CloudSource> source;
    std::shared_ptr<CloudSourceController> controller;
};

TEST_F(CloudControllerTest, AnUnauthorisedAccountStartsNoSummaryUntilItIsAuthorisedAgain)
{
    account->setCredentials(nullptr);
    // Drops the requests made before this point, so the counts below start at zero.
    summaries.clear();
    controller->refreshSourceAsync();
    EXPECT_TRUE(summaries.empty());
    EXPECT_TRUE(view.isError);
    // No refresh is asked for here: the new credentials alone must start the summary.
    account->setCredentials(std::make_shared<CSAccessTokenCredentials>("a2", "r2"));
    ASSERT_EQ(summaries.size(), 1u) << "authorised again: a summary at once";
    EXPECT_TRUE(controller->isRefreshingSummary());
    // The request above has not been answered and so is still open; this refresh must not add a
    // second one.
    controller->refreshSourceAsync();
    EXPECT_EQ(summaries.size(), 1u) << "one at a time";
}

TEST_F(CloudControllerTest, UnlimitedStorageShowsTheUsedSizeInsteadOfAGauge)
{
    controller->refreshSourceAsync();
    ASSERT_FALSE(summaries.empty());
    // Without a total there is nothing to measure a gauge against, so the used bytes appear in the
    // place of the scanned size.
    summaries.back()->complete(0, 12345);
    EXPECT_FALSE(view.gaugeVisible);
    EXPECT_TRUE(view.scannedVisible);
    EXPECT_EQ(view.scannedBytes, 12345u);
    EXPECT_EQ(controller->permissionID(), "perm-9");

    // Possible because complete() ended the first request. A finite total must then undo the
    // earlier display: the gauge comes back and the plain size goes.
    controller->refreshSourceAsync();
    summaries.back()->complete(100000, 40000);
    EXPECT_TRUE(view.gaugeVisible);
    EXPECT_EQ(view.gaugeUsed, 40000u);
    EXPECT_FALSE(view.scannedVisible);
    EXPECT_EQ(view.capacityBytes, std::optional<uint64_t>(100000));
}

TEST_F(CloudControllerTest, TheOverviewButtonWaitsForASummaryAndTheNetwork)
{
    test::ScopedEnglishTexts texts;
    // Fetched once and read again after each change, so the test relies on it following the
    // controller's current state.
    const auto& button = controller->overviewButton();
    ASSERT_TRUE(button);
    ASSERT_FALSE(button->segments.empty());
    // The row names its account and, while Scan is greyed out, says why
    // (the row was filled before the texts were installed: it is told again).
    source->setOffline(false);
    source->setOffline(true);
    // Two reasons hold at this point, offline and no summary yet; the text must name the offline
    // state first.
    EXPECT_TRUE(button->segments[0].disabled);
    EXPECT_EQ(view.description, "jane@example.com – Scan waits: offline");
    source->setOffline(false);
    EXPECT_TRUE(button->segments[0].disabled) << "no summary yet";
    controller->refreshSourceAsync();
    ASSERT_FALSE(summaries.empty());
    EXPECT_EQ(view.description, "jane@example.com – Scan waits: reading storage");
    // A failure of the service itself leaves the account online, so the reason becomes the unread
    // storage and not the network.
    summaries.back()->fail();
    EXPECT_EQ(view.description, "jane@example.com – Scan waits: storage unread");
    // Put on the source directly, without a request: having a summary is enough to enable Scan and
    // to take the reason off the row, even after a failed read.
    source->setSpaceSummary(std::make_shared<CloudSpaceSummary>(10, 5, 0));
    EXPECT_FALSE(button->segments[0].disabled);
    EXPECT_EQ(view.description, "jane@example.com");
    // The summary is still there, so this shows that the network is a condition of its own.
    source->setOffline(true);
    EXPECT_TRUE(button->segments[0].disabled);
    EXPECT_TRUE(view.isError);
}

TEST_F(CloudControllerTest, DisconnectingWhileScanningDoesNothing)
{
    FakeScanScript held;
    // The scripted scan does not end by itself, so the controller is sure to be scanning when the
    // disconnect is tried.
    held.holdUntilFinished = true;
    account->scanScripts = {held};
    controller->scanSourceAsNormalUser();
    ASSERT_TRUE(controller->isScanning());
    controller->performAction(SourceAction::DisconnectCloudSource);
    EXPECT_EQ(accounts->accounts().size(), 1u);
    controller->performAction(SourceAction::CancelScanSource);
    // The end of a cancelled scan arrives through the main queue, so the queue must run before the
    // state is checked. The same action that was refused above then removes the account.
    dispatch::MainLoop::drain();
    ASSERT_FALSE(controller->isScanning());
    controller->performAction(SourceAction::DisconnectCloudSource);
    EXPECT_TRUE(accounts->accounts().empty());
}

// A service deletion that fails at once with the given error type.
class FailingServiceDeletion final : public CSDeletionRequestProtocol {
public:
    explicit FailingServiceDeletion(uint64_t type) : type_(type) {}
    void start() override
    {
        std::weak_ptr<bool> alive = alive_;
        // The failure comes from the queue, after start() has returned. The member is the only
        // strong reference to the flag, so once this object is destroyed the lock fails and
        // neither this nor the delegate is touched.
        dispatch::Queue::main().async([this, alive] {
            if (alive.lock() && delegate_)
                delegate_->deletionRequestDidFail(*this, RequestError{"FakeDeletionError", 1, "down"}, type_);
        });
    }
    // Without a delegate, a failure already queued is dropped.
    void stop() override { delegate_ = nullptr; }
    // Stays empty: this deletion never reports an item as deleted, so everything sent to it counts
    // as left over.
    const NSUIntegerArray& deletedItemIndexes() const override { return none_; }
    const std::shared_ptr<CSCredentials>& credentials() const override { return credentials_; }
    double minProgressStep() const override { return 0; }
    void setMinProgressStep(double) override {}
    CSDeletionRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSDeletionRequestDelegate* d) override { delegate_ = d; }
    CSProgressRequestDelegate* progressDelegate() const override { return nullptr; }
    void setProgressDelegate(CSProgressRequestDelegate*) override {}

private:
    uint64_t type_;
    NSUIntegerArray none_;
    std::shared_ptr<CSCredentials> credentials_;
    CSDeletionRequestDelegate* delegate_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

TEST_F(CloudControllerTest, ADeletionEndingInResult6MarksTheAccountOffline)
{
    auto top = Item::makeWithName<CloudDirectoryIDItem>("/", "root");
    top->setIsTopmostDirectory(true);
    source->setTopmostDirectory(top);
    // Error type 4 must mark the source offline and type 2 must not. Type 4 runs first, so the
    // second round also shows that the mark it left does not survive a deletion that fails for
    // another reason.
    const std::pair<uint64_t, bool> cases[] = {{4, true}, {2, false}};
    for (const auto& [type, offline] : cases) {
        SCOPED_TRACE(type);
        auto file = Item::makeWithName<CloudFileIDItem>("f", "F");
        file->setSizeInBytes(10);
        top->addObjectToChildItems(file);
        // The directory's size has to be worked out again after each new child, since adding one
        // here is followed by no other update.
        top->calculateSizeInBytesRecursively();
        source->collector().addCollectedItems(std::vector<Ref<Item>>{Ref<Item>(file)});
        // The collector's list and the item's own mark are set separately, so a test that collects
        // by hand has to do both.
        file->setCollected(true);
        // A structured binding cannot be captured by a lambda in C++17, so the value is copied
        // into a plain variable first.
        const uint64_t errorType = type;
        account->deletionFactory = [errorType](const std::vector<CSDeletionRequestItem>&, const QString&) {
            return std::make_shared<FailingServiceDeletion>(errorType);
        };
        ASSERT_TRUE(countDownAndDelete());
        EXPECT_EQ(source->isOffline(), offline);
        // Clears whatever the failed deletion left collected, so that the next round deletes its
        // own file alone.
        source->collector().reset();
    }
}

TEST_F(CloudControllerTest, AnIncompleteDeletionSaysHowManyItemsStayedAndTheFirstReason)
{
    test::ScopedEnglishTexts texts;
    auto top = Item::makeWithName<CloudDirectoryIDItem>("/", "root");
    top->setIsTopmostDirectory(true);
    source->setTopmostDirectory(top);
    std::vector<Ref<Item>> collected;
    // The name and the ID differ, "a" and "Fa", so the message below shows that it quotes the
    // name. The order matters too: "a" is collected first and must be the item named.
    for (const char* name : {"a", "b"}) {
        auto file = Item::makeWithName<CloudFileIDItem>(name, std::string("F") + name);
        file->setSizeInBytes(10);
        top->addObjectToChildItems(file);
        collected.push_back(file);
    }
    top->calculateSizeInBytesRecursively();
    source->collector().addCollectedItems(collected);
    for (const auto& item : collected)
        item->setCollected(true);
    account->deletionFactory = [](const std::vector<CSDeletionRequestItem>&, const QString&) {
        // One failure of the whole request, with no item deleted: both files count as not reached,
        // and they share a single reason.
        return std::make_shared<FailingServiceDeletion>(2);
    };
    ASSERT_TRUE(countDownAndDelete());
    EXPECT_EQ(view.errorTitle, "Some items were not deleted");
    EXPECT_EQ(view.errorMessage,
              "2 items stayed. 2 items were not reached after the deletion failed, first “a”");
    // Items that stayed on the service stay collected as well.
    EXPECT_EQ(source->collector().collectedItems().size(), 2u);
}

TEST_F(CloudControllerTest, EndToEndScanCountdownDeletionAndPrune)
{
    // 100 folders of 100 files of 1000 bytes; 50 files of 10000 bytes sit in
    // both d00 and d01.
    FakeScanScript scan;
    // Builds the tree through the same builder interface a real scan uses, so names, sizes,
    // parents and links take the usual path into the source.
    scan.build = [](CSScanBuilderProtocol& builder) {
        DirectoryItem& top = builder.topmostDirectory();
        std::vector<Ref<CloudDirectoryItem>> folders;
        for (int d = 0; d < 100; ++d) {
            auto folder = builder.createDirectoryWithID(QStringLiteral("D%1").arg(d));
            // Padded to two digits, "d00" to "d99", while the IDs are not: the folder named "d05"
            // has the ID "D5". The lookups below go by name, the request to the service by ID.
            builder.updateItemName(*folder, QStringLiteral("d%1").arg(d, 2, 10, QLatin1Char('0')));
            builder.addItemToDirectory(folder, top);
            for (int f = 0; f < 100; ++f) {
                auto file = builder.createFileWithID(QStringLiteral("F%1_%2").arg(d).arg(f));
                builder.updateItemName(*file, QStringLiteral("f%1").arg(f));
                builder.updateFileSizeInBytes(*file, 1000);
                builder.addItemToDirectory(file, *folder);
            }
            folders.push_back(folder);
        }
        for (int l = 0; l < 50; ++l) {
            const QString id = QStringLiteral("L%1").arg(l);
            // A file with two parents is two items that share one ID, one under each folder. Both
            // are marked as links and entered in the table under that ID, which is how the table
            // can count two copies of "L0".
            for (int parent = 0; parent < 2; ++parent) {
                auto copy = builder.createFileWithID(id);
                builder.updateItemName(*copy, QStringLiteral("linked%1").arg(l));
                builder.updateFileSizeInBytes(*copy, 10000);
                builder.updateItemIsHardLink(*copy, true);
                builder.addItemToDirectory(copy, *folders[size_t(parent)]);
                builder.hardLinks().addItem(copy, id);
            }
        }
        builder.hardLinks().pruneForTopmostDirectory(&top);
    };
    account->scanScripts = {scan};
    // Called when the deletion starts. It hands on the items it is given, so the list checked
    // later is the one the request worked through.
    account->deletionFactory = [this](const std::vector<CSDeletionRequestItem>& items, const QString&) {
        return std::make_shared<InstantServiceDeletion>(items, clock);
    };

    controller->scanSourceAsNormalUser();
    ASSERT_TRUE(controller->isScanning());
    ASSERT_TRUE(dispatch::MainLoop::runUntil(
        [&] {
            // Each poll advances the clock by one progress interval, so the controller's periodic
            // work runs while the scan goes on.
            step(SourceController::kScanProgressInterval);
            return !controller->isScanning();
        },
        std::chrono::seconds(60)));
    DirectoryItem* root = source->topmostDirectory();
    ASSERT_TRUE(root);
    // 100 folders of 100 files of 1000 bytes make 10,000,000, and 50 linked files of 10,000 bytes
    // add 500,000. Counting both copies would give 11,000,000.
    EXPECT_EQ(root->sizeInBytes(), 10'500'000u) << "each linked file counts once";
    auto& links = source->cloudHardLinks();
    EXPECT_EQ(links.count(), 50u);
    EXPECT_EQ(links.linkCountForItemID("L0"), 2u);
    ASSERT_EQ(account->scanCalls.size(), 1u);
    EXPECT_TRUE(account->scanCalls[0].isTopmostDirectory);

    // Searches the direct children only and returns nullptr when the name is missing, which the
    // checks after the deletion use as proof of removal.
    auto find = [](Item* directory, const std::string& name) -> Item* {
        for (const auto& child : directory->childItems())
            if (child->name() == name)
                return child.get();
        return nullptr;
    };
    Item* d05 = find(root, "d05");
    Item* d00 = find(root, "d00");
    Item* d01 = find(root, "d01");
    ASSERT_TRUE(d05 && d00 && d01);
    Item* primary = find(d00, "linked0");
    Item* secondary = find(d01, "linked0");
    ASSERT_TRUE(primary && secondary);
    // The copy in the first folder carries the size and the one in the second shows 0; this is how
    // a linked file counts once in the total of the root.
    EXPECT_EQ(primary->isHardlink(), LinkType::Primary);
    EXPECT_EQ(secondary->sizeInBytes(), 0u);

    // One whole folder and one copy of a linked file, the two cases the prune must tell apart: the
    // first takes its bytes out of the total, the second passes them to the other copy.
    source->collector().addCollectedItems(std::vector<Ref<Item>>{Ref<Item>(d05), Ref<Item>(primary)});
    d05->setCollected(true);
    primary->setCollected(true);
    controller->startCountdown();
    // The fifth tick ends the countdown and starts the deletion, with no further call from the
    // test.
    for (int i = 0; i < 5; ++i)
        step(SourceController::kCountdownInterval);
    ASSERT_TRUE(controller->isDeleting());
    ASSERT_TRUE(dispatch::MainLoop::runUntil(
        [&] {
            step(SourceController::kDeletionProgressInterval);
            return !controller->isDeleting();
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(controller->deletionResult(), 0u);
    ASSERT_EQ(account->deletionCalls.size(), 1u);
    const auto& sent = account->deletionCalls[0].first;
    // The folder goes out as one item, not as its 100 files.
    ASSERT_EQ(sent.size(), 2u);
    // The linked copy is sent with its parent, because its ID alone, shared by both copies, would
    // not say which folder it is to leave.
    EXPECT_TRUE(sent[1].multiParent());
    EXPECT_EQ(sent[1].parentID(), "D0");

    // Looked up again by name: d05 and primary are plain pointers to items that have left the tree
    // and must not be used from here on. The pointer secondary stays valid, since its item is
    // still in d01.
    EXPECT_FALSE(find(root, "d05"));
    EXPECT_FALSE(find(d00, "linked0"));
    EXPECT_TRUE(source->collector().isEmpty());
    EXPECT_EQ(links.linkCountForItemID("L0"), 0u) << "the last copy is a plain file again";
    EXPECT_EQ(secondary->isHardlink(), LinkType::None);
    // The remaining copy takes over the size it showed as 0 before.
    EXPECT_EQ(secondary->sizeInBytes(), 10000u);
    // Only the folder's 100 files of 1000 bytes are gone: 10,500,000 less 100,000. The 10,000
    // bytes of "linked0" moved from d00 to d01 and still count.
    EXPECT_EQ(root->sizeInBytes(), 10'400'000u) << "the other copy now counts";
    // One report for the whole deletion, not one for each item.
    EXPECT_EQ(report.deletions, 1);
}

} // namespace
} // namespace qv
