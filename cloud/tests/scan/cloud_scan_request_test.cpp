// The cloud scan adapter against a fake service whose scans build on the
// adapter's builder queue and report on the main thread.

#include "cloud/accounts/CSCredentials.h"
#include "cloud/scan/CloudSourceScanItemBuilder.h"
#include "cloud/scan/CloudSourceScanRequest.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudService.h"
#include "engine/items/SpecialItem.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qv {
namespace {

using test::FakeScanScript;
using test::FakeServiceAccount;

// Counts both outcomes apart, so a test can see that one came and the other did not. The outputs
// are held by counted references and can be examined after the request has gone.
struct Recorder final : ScanRequestDelegate {
    int finishes = 0;
    int failures = 0;
    uint64_t failResult = 0;
    // Stays null when no service request was behind the failure, as for an account that cannot
    // make a scan at all.
    std::shared_ptr<const RequestError> failError;
    std::vector<Ref<Item>> outputs;
    std::shared_ptr<LinkTableProtocol> hardLinks;

    void scanRequestDidFinish(ScanRequestProtocol*, const std::vector<Ref<Item>>& outputDirectories,
                              const std::vector<Ref<DirectoryItem>>&, const std::shared_ptr<LinkTableProtocol>& links,
                              const std::shared_ptr<FileCloneTable>&, const std::shared_ptr<const VolumeSpaceSummary>&,
                              const Ref<Item>&, double) override
    {
        ++finishes;
        outputs = outputDirectories;
        hardLinks = links;
    }
    void scanRequestDidFail(ScanRequestProtocol*, uint64_t result,
                            const std::shared_ptr<const RequestError>& error) override
    {
        ++failures;
        failResult = result;
        failError = error;
    }
    bool done() const { return finishes + failures > 0; }
};

// A test queues scripts on the account, which the service's scan requests take in the order of the
// inputs. Afterwards scanCalls shows what the adapter asked for, and scanRequests gives access to
// the fake requests themselves.
class CloudScanRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::cloudTestApplication();
        account = std::make_shared<FakeServiceAccount>();
        // Without credentials the account makes no scan request, so they have to be there before a
        // test runs one.
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("access", "refresh"));
        top = Item::makeWithName<CloudDirectoryIDItem>("/", "root");
        top->setIsTopmostDirectory(true);
    }

    // Attaches the folder to its parent as well as returning it, giving it a real chain of
    // ancestors. The trash test depends on that chain.
    Ref<CloudDirectoryIDItem> folder(const std::string& name, const std::string& id, DirectoryItem* parent)
    {
        auto item = Item::makeWithName<CloudDirectoryIDItem>(name, id);
        parent->addObjectToChildItems(item);
        return item;
    }

    // A script that puts one file of `size` bytes named `name` under the scanned folder.
    static FakeScanScript oneFile(const char* name, uint64_t size)
    {
        FakeScanScript script;
        // Captures by value, because the script runs later on the builder queue, when oneFile()
        // has long returned. Of the name just the pointer is copied, so callers must pass a text
        // that lives on, such as a literal.
        script.build = [name, size](CSScanBuilderProtocol& builder) {
            // The identifier is derived from the name: a file "x" gets the ID "x-id".
            auto file = builder.createFileWithID(QString::fromLatin1(name) + "-id");
            builder.updateItemName(*file, QString::fromLatin1(name));
            builder.updateFileSizeInBytes(*file, size);
            // Attached last, once name and size are in place. The topmost directory here is the
            // root of this one scan, that is, the folder being rescanned.
            builder.addItemToDirectory(file, builder.topmostDirectory());
        };
        return script;
    }

    // By default this rescans the given folders. A scan of the whole account passes true, a null
    // input and a path instead. The request is returned still alive so that its final state can be
    // checked; the recorder is not reset here, so a test that calls this repeatedly has to do it.
    std::shared_ptr<CloudSourceScanRequest> run(std::vector<Ref<Item>> inputs, bool topmost = false,
                                                std::optional<std::string> path = std::nullopt)
    {
        auto request = std::make_shared<CloudSourceScanRequest>(account, std::move(path), topmost, std::move(inputs),
                                                                std::make_shared<CloudSpaceSummary>(1000, 600, 0));
        request->setDelegate(&recorder);
        request->start();
        EXPECT_TRUE(test::runUntil([&] { return recorder.done(); }));
        return request;
    }

    std::shared_ptr<FakeServiceAccount> account;
    Ref<CloudDirectoryIDItem> top;
    // Belongs to the fixture and so outlives the requests that hold its address, which are locals
    // of the tests or of run().
    Recorder recorder;
};

TEST_F(CloudScanRequestTest, AFolderGoneOnTheServiceLeavesANullOutputAndTheScanGoesOn)
{
    auto a = folder("a", "A", top.get());
    auto b = folder("b", "B", top.get());
    auto c = folder("c", "C", top.get());
    FakeScanScript gone;
    // Not found is handled apart from the other error types: it costs one output and does not fail
    // the whole scan.
    gone.failWithType = kCSErrorTypeNotFound;
    account->scanScripts = {oneFile("x", 10), gone, oneFile("y", 20)};

    auto request = run({a, b, c});
    ASSERT_EQ(recorder.finishes, 1);
    ASSERT_EQ(recorder.outputs.size(), 3u);
    ASSERT_TRUE(recorder.outputs[0]);
    // The empty slot keeps the outputs aligned with the inputs by index, so a caller can tell that
    // it was "b" that disappeared.
    EXPECT_FALSE(recorder.outputs[1]);
    ASSERT_TRUE(recorder.outputs[2]);
    EXPECT_NE(recorder.outputs[0], Ref<Item>(a)) << "a fresh folder replaces the old one";
    EXPECT_EQ(recorder.outputs[0]->childItems()[0]->name(), "x");
    // The folder's size is that of the one file the third script put into it.
    EXPECT_EQ(recorder.outputs[2]->sizeInBytes(), 20u);
    EXPECT_EQ(recorder.hardLinks, request->hardLinks());
    EXPECT_TRUE(request->isFinished());
    ASSERT_EQ(account->scanCalls.size(), 3u);
    EXPECT_EQ(account->scanCalls[1].parentID, "B");
    // Checked for the first and third request; the second failed and has nothing built.
    EXPECT_TRUE(account->scanRequests[0]->builtOnBuilderQueue);
    EXPECT_TRUE(account->scanRequests[2]->builtOnBuilderQueue);
    EXPECT_EQ(request->builderQueue().label(), kCloudSourceScanBuilderQueueLabel);
}

TEST_F(CloudScanRequestTest, ServiceFailuresBecomeResultCodes)
{
    // Pairs the service's error type with the result the delegate must get. The 99 is no known
    // type and falls back to 6, the same as a lost connection. Losing the authorisation is the one
    // case that also takes the credentials from the account.
    struct Case {
        uint64_t errorType;
        uint64_t result;
        bool credentialsCleared;
    } cases[] = {{kCSErrorTypeAuthorization, 7, true},
                 {kCSErrorTypeInternalServer, 9, false},
                 {kCSErrorTypeService, 10, false},
                 {kCSErrorTypeConnection, 6, false},
                 {99, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorType);
        recorder = Recorder();
        // Set anew in each round, because the authorisation row clears them and the rows after it
        // would then get no scan request at all.
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("access", "refresh"));
        account->scanRequests.clear();
        FakeScanScript failing;
        failing.failWithType = c.errorType;
        account->scanScripts = {failing};
        auto request = run({folder("a", "A", top.get())});
        EXPECT_EQ(recorder.finishes, 0);
        ASSERT_EQ(recorder.failures, 1);
        EXPECT_EQ(recorder.failResult, c.result);
        ASSERT_TRUE(recorder.failError);
        EXPECT_EQ(recorder.failError->domain, "FakeScanRequestError");
        // Compares two truth values, so a row fails both when credentials were wrongly kept and
        // when they were wrongly dropped.
        EXPECT_EQ(account->credentials() == nullptr, c.credentialsCleared);
        EXPECT_TRUE(request->isFinished());
        EXPECT_EQ(request->result(), 0u) << "only a stop sets the result";
    }
}

TEST_F(CloudScanRequestTest, AnAccountThatMakesNoScanFailsWithAuthorisation)
{
    account->setCredentials(nullptr);
    account->scanScripts = {oneFile("x", 1)};
    run({folder("a", "A", top.get())});
    EXPECT_EQ(recorder.failures, 1);
    EXPECT_EQ(recorder.failResult, 7u);
    // No service request ran, so there is no service error to hand on; the result 7 is the same as
    // for a refused authorisation.
    EXPECT_FALSE(recorder.failError);
}

TEST_F(CloudScanRequestTest, NothingReachesTheDelegateAfterAStop)
{
    FakeScanScript held = oneFile("x", 1);
    // Keeps the service's report back until finish() is called, so the stop is certain to come
    // before it.
    held.holdUntilFinished = true;
    account->scanScripts = {held};
    auto request = std::make_shared<CloudSourceScanRequest>(account, std::nullopt, false,
                                                            std::vector<Ref<Item>>{folder("a", "A", top.get())},
                                                            nullptr);
    request->setDelegate(&recorder);
    request->start();
    ASSERT_EQ(account->scanRequests.size(), 1u);
    request->stopWithResult(1);
    request->stopWithResult(5);
    EXPECT_EQ(request->result(), 1u) << "the first reason wins";
    EXPECT_TRUE(account->scanRequests[0]->stopped);
    // The service reports after the stop, as a reply already under way would, and the adapter has
    // to swallow it.
    account->scanRequests[0]->finish();
    // The condition never holds, so the loop turns until the limit is used up and a wrongly
    // forwarded report would have time to arrive.
    test::runUntil([] { return false; }, 200);
    EXPECT_FALSE(recorder.done());
}

TEST_F(CloudScanRequestTest, ARescanKeepsClassNameIdentifierAndTag)
{
    auto plain = Item::makeWithName<CloudDirectoryItem>("plain");
    auto withID = Item::makeWithName<CloudDirectoryIDItem>("withID", "ID-7");
    auto tagged = Item::makeWithName<CloudTaggedDirectoryItem>("Trash", 1);
    tagged->setSharedWithMe(true);
    // The three references have different types; naming the list's type converts them to the
    // common base so that one loop can attach them.
    for (const Ref<Item>& item : std::initializer_list<Ref<Item>>{plain, withID, tagged})
        top->addObjectToChildItems(item);
    account->scanScripts = {oneFile("x", 1)};
    run({plain, withID, tagged});
    ASSERT_EQ(recorder.outputs.size(), 3u);
    // One row for each output: exact class, identifier and tag. A folder without an identifier
    // must yield an empty optional, not an empty text.
    const std::tuple<const Item*, const std::type_info&, std::optional<std::string>, uint64_t> expected[] = {
        {recorder.outputs[0].get(), typeid(CloudDirectoryItem), std::nullopt, 0},
        {recorder.outputs[1].get(), typeid(CloudDirectoryIDItem), "ID-7", 0},
        {recorder.outputs[2].get(), typeid(CloudTaggedDirectoryItem), std::nullopt, 1},
    };
    const char* names[] = {"plain", "withID", "Trash"};
    for (size_t i = 0; i < 3; ++i) {
        const auto& [item, type, id, tag] = expected[i];
        ASSERT_TRUE(item);
        // typeid on the object compares the exact dynamic class, whereas a dynamic_cast would also
        // accept a class derived from the expected one.
        EXPECT_EQ(typeid(*item), type);
        EXPECT_EQ(item->name(), names[i]);
        EXPECT_EQ(item->itemID(), id);
        EXPECT_EQ(item->tag(), tag);
    }
    EXPECT_TRUE(recorder.outputs[2]->sharedWithMe());
    // The tag has to reach the service as well, since a tagged folder has no identifier by which
    // it could be asked for.
    EXPECT_EQ(account->scanCalls[2].parentTag, 1u);
}

TEST_F(CloudScanRequestTest, AFolderInsideTheTrashIsScannedAsSuch)
{
    auto trash = Item::makeWithName<CloudTaggedDirectoryItem>("Trash", 1);
    top->addObjectToChildItems(trash);
    auto old = folder("old", "OLD", trash.get());
    auto deeper = folder("deeper", "DEEP", old.get());
    auto outside = folder("outside", "OUT", top.get());
    account->scanScripts = {oneFile("x", 1)};
    // The order sets the indices below. "deeper" reaches the trash by way of "old", so the search
    // has to climb more than one level; "outside" meets just the topmost folder.
    run({deeper, outside, trash});
    ASSERT_EQ(account->scanCalls.size(), 3u);
    EXPECT_TRUE(account->scanCalls[0].insideTrash);
    EXPECT_FALSE(account->scanCalls[1].insideTrash);
    EXPECT_FALSE(account->scanCalls[2].insideTrash) << "the trash itself is not inside the trash";
}

TEST_F(CloudScanRequestTest, AWholeAccountScanMakesANewTopmostFolder)
{
    account->scanScripts = {oneFile("x", 5)};
    // A null input stands for a folder that does not exist yet, which the request makes itself
    // because this is a topmost scan.
    auto request = run({nullptr}, true, std::string("/My Drive/"));
    ASSERT_EQ(recorder.outputs.size(), 1u);
    auto* topmost = static_cast<DirectoryItem*>(recorder.outputs[0].get());
    EXPECT_TRUE(topmost->isTopmostDirectory());
    // The new folder is named after the path without its slashes: "/My Drive/" gives "My Drive".
    EXPECT_EQ(topmost->name(), "My Drive");
    EXPECT_EQ(typeid(*topmost), typeid(CloudDirectoryItem));
    ASSERT_EQ(account->scanCalls.size(), 1u);
    EXPECT_TRUE(account->scanCalls[0].isTopmostDirectory);
    EXPECT_EQ(account->scanCalls[0].totalBytes, 600u) << "the used bytes of the summary";
    // Starts as true, so the false expected below must have been written by the call.
    bool hidden = true;
    EXPECT_EQ(request->firstPathOutIsHiddenSpace(&hidden), "/My Drive/");
    EXPECT_FALSE(hidden);
}

TEST_F(CloudScanRequestTest, ARescanOfHiddenSpaceReusesTheSpecialItem)
{
    auto hidden = makeRef<SpecialItem>(SpecialType::HiddenSpace);
    top->addObjectToChildItems(hidden);
    account->byID = false;
    account->scanScripts = {oneFile("x", 5)};
    // The request is not started: the path and the output folder for hidden space are already
    // settled when it has been constructed.
    auto request = std::make_shared<CloudSourceScanRequest>(account, std::nullopt, false,
                                                            std::vector<Ref<Item>>{hidden}, nullptr);
    bool isHidden = false;
    // Hidden space is reported by the path of the folder that contains it, and the flag tells the
    // caller that the space and not the folder is meant.
    EXPECT_EQ(request->firstPathOutIsHiddenSpace(&isHidden), top->fullPath());
    EXPECT_TRUE(isHidden);
    ASSERT_EQ(request->outputDirectories().size(), 1u);
    // The very same object comes back, unlike an ordinary folder, for which a rescan makes a fresh
    // one.
    EXPECT_EQ(request->outputDirectories()[0], Ref<Item>(hidden));
}

TEST_F(CloudScanRequestTest, ActivityIsTheRecordedTimeOnTheSteadyClock)
{
    dispatch::ManualClock clock;
    FakeScanScript held = oneFile("x", 1);
    held.holdUntilFinished = true;
    account->scanScripts = {held};
    auto request = std::make_shared<CloudSourceScanRequest>(
        account, std::nullopt, false, std::vector<Ref<Item>>{folder("a", "A", top.get())}, nullptr, clock);
    request->setDelegate(&recorder);
    request->start();
    // The start value is read rather than assumed, so the test does not depend on where the manual
    // clock begins.
    const double started = request->lastActivityTime();
    clock.advance(std::chrono::seconds(90));
    EXPECT_EQ(request->lastActivityTime(), started) << "a silent scan shows its age";
    account->scanRequests[0]->finish();
    ASSERT_TRUE(test::runUntil([&] { return recorder.done(); }));
    // Finishing counts as activity and is stamped with the clock's present time, 90 seconds after
    // the start.
    EXPECT_DOUBLE_EQ(request->lastActivityTime(), started + 90);
}

TEST_F(CloudScanRequestTest, ProgressCountsAgainstTheTotalAndFollowsTheSummary)
{
    FakeScanScript held = oneFile("x", 1);
    held.holdUntilFinished = true;
    account->scanScripts = {held};
    // The summary gives 100 bytes in total and 40 used; progress is measured against the used
    // ones, so the service's request must receive 40.
    auto request = std::make_shared<CloudSourceScanRequest>(account, std::string("/"), true,
                                                            std::vector<Ref<Item>>{nullptr},
                                                            std::make_shared<CloudSpaceSummary>(100, 40, 0));
    request->setDelegate(&recorder);
    request->start();
    ASSERT_EQ(account->scanRequests.size(), 1u);
    EXPECT_EQ(account->scanRequests[0]->totalBytes, 40u);
    // A summary that arrives while the scan is running has to be passed on to the service request
    // already under way, which moves its total from 40 to 80.
    request->setSpaceSummary(std::make_shared<CloudSpaceSummary>(100, 80, 0));
    EXPECT_EQ(account->scanRequests[0]->totalBytes, 80u);
    EXPECT_EQ(request->progress(), 0.0);
    // The held scan would otherwise still be waiting when the test ends.
    request->stopWithResult(1);
}

TEST_F(CloudScanRequestTest, ReauthorisationStoresTheCredentialsInTheAccount)
{
    FakeScanScript script = oneFile("x", 1);
    auto fresh = std::make_shared<CSAccessTokenCredentials>("new-access", "");
    // The fake service reports these as renewed credentials during its scan, and the adapter has
    // to pass them on to the account.
    script.reauthorizeWith = fresh;
    account->scanScripts = {script};
    const auto before = account->credentials();
    run({folder("a", "A", top.get())});
    ASSERT_TRUE(account->credentials());
    auto* now = dynamic_cast<CSAccessTokenCredentials*>(account->credentials().get());
    ASSERT_TRUE(now);
    EXPECT_EQ(now->accessToken(), "new-access");
    // The refresh token set in SetUp() must survive while the access token is replaced; losing it
    // would make the next renewal impossible.
    EXPECT_EQ(now->refreshToken(), "refresh");
}

// googletest runs suites whose name ends in DeathTest before the others, so that few threads exist
// when the child process is made.
TEST(CloudScanItemBuilderDeathTest, ItemsAreBuiltOnTheBuilderQueueOnly)
{
    auto queue = dispatch::Queue::serial(kCloudSourceScanBuilderQueueLabel);
    CloudSourceScanItemBuilder builder(makeRef<CloudDirectoryItem>(), std::make_shared<CloudHardLinkTable>(), queue);
    // The call comes from the test's own thread instead of the queue. It runs in a child process,
    // so its abort does not end the test program, and the text is matched as a pattern against
    // what the child writes to stderr.
    EXPECT_DEATH(builder.createFile(), "builder queue");
}

} // namespace
} // namespace qv
