// The deletion, preview and sign-in adapters against a scripted service.

#include "cloud/accounts/CSAccountList.h"
#include "cloud/accounts/CSCredentials.h"
#include "cloud/adapters/CloudSourceAuthRequest.h"
#include "cloud/adapters/CloudSourceDeletionRequest.h"
#include "cloud/adapters/CloudSourcePreviewRequest.h"
#include "cloud/tests/support/CloudTestSupport.h"
#include "cloud/tests/support/FakeCloudService.h"
#include "platform/core/tests/support/EnglishTexts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <map>

namespace qv {
namespace {

using test::FakeServiceAccount;

// ----- Deletion

class FakeServiceDeletion final : public CSDeletionRequestProtocol {
public:
    // Starting and stopping only set flags, so no answer arrives until the test calls complete()
    // or fail(). This lets a test fill the reply first and then choose the moment it lands.
    void start() override { started = true; }
    void stop() override { stopped = true; }
    const NSUIntegerArray& deletedItemIndexes() const override { return deleted; }
    const std::map<uint64_t, std::string>& refusedItems() const override { return refused; }
    const std::map<uint64_t, std::string>& accessKeptItems() const override { return accessKept; }
    const std::shared_ptr<CSCredentials>& credentials() const override { return credentials_; }
    double minProgressStep() const override { return step; }
    void setMinProgressStep(double s) override { step = s; }
    CSDeletionRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSDeletionRequestDelegate* d) override { delegate_ = d; }
    CSProgressRequestDelegate* progressDelegate() const override { return progress_; }
    void setProgressDelegate(CSProgressRequestDelegate* d) override { progress_ = d; }

    // Needs a delegate in place, since the pointer is used without a check. The adapter takes it
    // away again when it is stopped, so complete() and fail() are for running deletions.
    void complete() { delegate_->deletionRequestDidComplete(*this); }
    // The error handed over is the same for all types, so a different outcome between two tests
    // comes from the type or from the items filled in beforehand.
    void fail(uint64_t type)
    {
        delegate_->deletionRequestDidFail(*this, RequestError{"FakeDeletionError", 2, "gone wrong"}, type);
    }

    // Holds positions in the list that was sent to the service, counted from 0, not positions in
    // the caller's list. Fill it before complete() or fail(), because the adapter reads it while
    // handling the answer.
    NSUIntegerArray deleted;
    // Keyed by the same sent positions as the deleted indexes, with the service's reason as the
    // value.
    std::map<uint64_t, std::string> refused;
    std::map<uint64_t, std::string> accessKept;
    bool started = false, stopped = false;
    // Starts at 0 so that a test can tell a step set by the adapter from one left alone.
    double step = 0;
    CSDeletionRequestDelegate* delegate_ = nullptr;
    CSProgressRequestDelegate* progress_ = nullptr;

private:
    std::shared_ptr<CSCredentials> credentials_;
};

// Counts the finishes instead of keeping a flag, so a test can also check that none came. The
// outcome is copied because it arrives by reference and the tests read it after the callback has
// returned.
struct DeletionListener final : DeletionRequestDelegate {
    int finishes = 0;
    DeletionOutcome outcome;
    void deletionRequestDidFinish(DeletionRequestProtocol*, const DeletionOutcome& o) override
    {
        ++finishes;
        outcome = o;
    }
};

class CloudAdaptersTest : public ::testing::Test {
protected:
    // Builds a signed-in account and an empty tree below a topmost folder. Tests that want another
    // kind of service change the account afterwards, before they start a request.
    void SetUp() override
    {
        test::cloudTestApplication();
        account = std::make_shared<FakeServiceAccount>();
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("access", "refresh"));
        top = Item::makeWithName<CloudDirectoryIDItem>("/", "root");
        top->setIsTopmostDirectory(true);
        // Each deletion started gets a new fake, and the fixture keeps a second owner of it in
        // `service`. After another start, `service` therefore means the newest request, and flags
        // and indexes of the previous one are gone from view.
        account->deletionFactory = [this](const std::vector<CSDeletionRequestItem>&, const QString&) {
            service = std::make_shared<FakeServiceDeletion>();
            return service;
        };
    }

    // Makes an item and hangs it below the parent, which full paths and parent identifiers depend
    // on. The caller gets a reference of its own to check the item after the deletion.
    template <typename T>
    Ref<T> child(DirectoryItem* parent, const std::string& name, const std::string& id)
    {
        Ref<T> item;
        // Types that can be built from a string get the identifier; for the others it is ignored.
        // The test must be `if constexpr`, because the branch not taken would fail to compile for
        // a type without that constructor.
        if constexpr (std::is_constructible_v<T, std::string>)
            item = Item::makeWithName<T>(name, id);
        else
            item = Item::makeWithName<T>(name);
        parent->addObjectToChildItems(item);
        return item;
    }

    // Starts a deletion with the listener already attached, so a finish during start() would be
    // counted too. The permission "perm-1" is a marker that a test can look for in the recorded
    // call.
    std::shared_ptr<CloudSourceDeletionRequest> startDeletion(std::vector<Ref<Item>> items,
                                                               std::shared_ptr<CloudHardLinkTable> links = nullptr)
    {
        auto request = std::make_shared<CloudSourceDeletionRequest>(account, std::move(items), nullptr,
                                                                    std::move(links), "perm-1");
        request->setDelegate(&deletionListener);
        request->start();
        return request;
    }

    test::ScopedEnglishTexts texts;
    std::shared_ptr<FakeServiceAccount> account;
    Ref<CloudDirectoryIDItem> top;
    std::shared_ptr<FakeServiceDeletion> service;
    DeletionListener deletionListener;
};

// File F sits in folders A and B, and only the copy in B is collected. The request must name B as
// the parent, since that is the place the user chose, and flag the item as having more parents. G
// is not in the link table and so goes out as an ordinary file of A.
TEST_F(CloudAdaptersTest, AFileInTwoFoldersIsSentAsMultiParentWithTheCollectedCopysParent)
{
    auto a = child<CloudDirectoryIDItem>(top.get(), "a", "A");
    auto b = child<CloudDirectoryIDItem>(top.get(), "b", "B");
    auto inA = child<CloudFileIDItem>(a.get(), "f", "F");
    auto inB = child<CloudFileIDItem>(b.get(), "f", "F");
    auto single = child<CloudFileIDItem>(a.get(), "g", "G");
    auto links = std::make_shared<CloudHardLinkTable>();
    for (const Ref<Item>& copy : std::initializer_list<Ref<Item>>{inA, inB}) {
        // Both copies are entered under the identifier F, including the one that is not being
        // deleted. With inB alone in the table there would be no sign of a second parent.
        copy->setHardlink(LinkType::Unsettled, 0, 0);
        links->addItem(copy, "F");
    }
    auto request = startDeletion({inB, single}, links);
    ASSERT_EQ(account->deletionCalls.size(), 1u);
    const auto& [sent, permission] = account->deletionCalls[0];
    EXPECT_EQ(permission, "perm-1");
    // The order sent is the order collected, which is what lets the indexes in the reply be traced
    // back to items.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].itemID(), "F");
    EXPECT_EQ(sent[0].parentID(), "B");
    EXPECT_TRUE(sent[0].multiParent());
    EXPECT_EQ(sent[1].parentID(), "A");
    EXPECT_FALSE(sent[1].multiParent());
    EXPECT_EQ(service->step, 0.01);
    EXPECT_TRUE(service->started);
}

// The caller's list is noID, first, second, but only first and second are sent. Index 1 in the
// reply therefore means second; applied to the caller's list it would mark first, a file that
// still exists.
TEST_F(CloudAdaptersTest, DeletedIndexesMapBackThroughTheListSent)
{
    auto noID = child<CloudFileIDItem>(top.get(), "no id", "");
    auto first = child<CloudFileIDItem>(top.get(), "first", "1");
    auto second = child<CloudFileIDItem>(top.get(), "second", "2");
    auto request = startDeletion({noID, first, second});
    ASSERT_EQ(account->deletionCalls[0].first.size(), 2u) << "the item without an identifier is left out";
    service->deleted.appendItem(1); // the second item sent: "second"
    service->complete();
    // Waits for the count instead of expecting the finish inside complete(), so the test does not
    // depend on whether the adapter reports directly or through the event loop.
    ASSERT_TRUE(test::runUntil([&] { return deletionListener.finishes == 1; }));
    EXPECT_EQ(deletionListener.outcome.result, 0u);
    EXPECT_FALSE(noID->isDeleted());
    EXPECT_FALSE(first->isDeleted());
    EXPECT_TRUE(second->isDeleted());
    EXPECT_TRUE(request->isFinished());
    EXPECT_EQ(request->progress(), 1.0);
    // What stayed is a survivor, unchanged, with why: no identifier; kept by the service.
    const DeletionOutcome& outcome = deletionListener.outcome;
    EXPECT_EQ(outcome.inputSurvivedItems, (std::vector<Ref<Item>>{noID, first}));
    EXPECT_EQ(outcome.outputItems, outcome.inputSurvivedItems);
    ASSERT_EQ(outcome.failures.size(), 2u);
    EXPECT_EQ(outcome.failures[0], "1 item has no identifier the service knows, first “no id”");
    EXPECT_EQ(outcome.failures[1], "The service kept 1 item, first “first”");
}

// One item for each fate, by sent position: 0 is refused, 1 is deleted, 2 keeps its access and 3
// is not mentioned at all. Because the deletion ended in a failure, silence about an item is
// reported as not reached, whereas after a completed deletion it is reported as kept by the
// service.
TEST_F(CloudAdaptersTest, RefusedAndUnreachedItemsSurviveWithTheirReasons)
{
    auto refused = child<CloudFileIDItem>(top.get(), "refused", "1");
    auto gone = child<CloudFileIDItem>(top.get(), "gone", "2");
    auto shared = child<CloudFileIDItem>(top.get(), "shared", "4");
    auto later = child<CloudFileIDItem>(top.get(), "later", "3");
    auto request = startDeletion({refused, gone, shared, later});
    service->refused[0] = "[403] not allowed";
    service->deleted.appendItem(1);
    service->accessKept[2] = "still shared with you through a group, your domain or a link";
    service->fail(2);
    ASSERT_TRUE(test::runUntil([&] { return deletionListener.finishes == 1; }));
    const DeletionOutcome& outcome = deletionListener.outcome;
    EXPECT_EQ(outcome.result, 10u);
    // Survivors keep the order of the input, so shared comes before later although the reasons
    // come from different places in the reply.
    EXPECT_EQ(outcome.inputSurvivedItems, (std::vector<Ref<Item>>{refused, shared, later}));
    // The failures are grouped by reason in a fixed order: refusals, then remaining access, then
    // what was not reached. The deleted item adds no line.
    ASSERT_EQ(outcome.failures.size(), 3u);
    EXPECT_EQ(outcome.failures[0], "The service refused to delete 1 item, first “refused”: [403] not allowed");
    EXPECT_EQ(outcome.failures[1], "Your access to 1 item remains, first “shared”: still shared with you through "
                                   "a group, your domain or a link");
    EXPECT_EQ(outcome.failures[2], "1 item was not reached after the deletion failed, first “later”");
}

// A failure does not undo the part that worked: index 0 is marked deleted under all four types.
// Only type 1 costs the account its credentials, which forces a new sign-in; for example type 2
// gives result 10 and leaves them alone.
TEST_F(CloudAdaptersTest, AFailedDeletionStillMarksWhatWentAndMapsItsType)
{
    struct Case {
        uint64_t type;
        uint64_t result;
        bool credentialsCleared;
    } cases[] = {{1, 7, true}, {2, 10, false}, {3, 9, false}, {4, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A fresh listener brings the count back to 0. Otherwise the wait below would be satisfied
        // at once by the finish of the previous case.
        deletionListener = DeletionListener();
        // The case of type 1 clears the credentials, so they are put back before each round;
        // without this the later cases would find them gone for the wrong reason.
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("access", "refresh"));
        // New objects in each round, since an item marked deleted in the previous one could not
        // show that this round marked it.
        auto gone = child<CloudFileIDItem>(top.get(), "gone", "X");
        auto kept = child<CloudFileIDItem>(top.get(), "kept", "Y");
        auto request = startDeletion({gone, kept});
        service->deleted.appendItem(0);
        service->fail(c.type);
        ASSERT_TRUE(test::runUntil([&] { return deletionListener.finishes == 1; }));
        EXPECT_EQ(deletionListener.outcome.result, c.result);
        EXPECT_TRUE(gone->isDeleted());
        EXPECT_FALSE(kept->isDeleted());
        EXPECT_EQ(account->credentials() == nullptr, c.credentialsCleared);
    }
}

// A service that works by path gets the full path in the place of the identifier and an empty
// parent, as the path already says where the item lies. Folders are flagged, so the two kinds can
// be told apart in the list sent.
TEST_F(CloudAdaptersTest, PathServicesGetFullPathsAndNoServiceRequestIsAuthorisation)
{
    account->byID = false;
    auto folder = child<CloudDirectoryItem>(top.get(), "docs", "");
    auto inside = Item::makeWithName<CloudFileItem>("note.txt");
    folder->addObjectToChildItems(inside);
    startDeletion({inside, folder});
    const auto& sent = account->deletionCalls[0].first;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].itemID().toStdString(), inside->fullPath());
    EXPECT_TRUE(sent[0].parentID().isEmpty());
    EXPECT_TRUE(sent[1].isDirectory());

    // With no factory there is nothing to start, yet the caller still gets its finish, with result
    // 7. That is the same result as a failure of type 1, so both lead to the same handling.
    account->deletionFactory = nullptr;
    deletionListener = DeletionListener();
    auto unserved = startDeletion({inside});
    ASSERT_TRUE(test::runUntil([&] { return deletionListener.finishes == 1; }));
    EXPECT_EQ(deletionListener.outcome.result, 7u);
}

// Once stopped, the caller has already decided the result, so the listener must hear nothing more.
// The result given to stopWithResult() stays readable on the request.
TEST_F(CloudAdaptersTest, AStoppedDeletionReportsNothing)
{
    auto item = child<CloudFileIDItem>(top.get(), "x", "X");
    auto request = startDeletion({item});
    request->stopWithResult(1);
    EXPECT_TRUE(service->stopped);
    // The delegate has to be cleared as well as the service stopped, or a reply already on its way
    // could still reach the adapter.
    EXPECT_EQ(service->delegate_, nullptr);
    // The condition is false throughout, so this simply runs the event loop up to the limit and
    // gives a late report the chance to show itself.
    test::runUntil([] { return false; }, 100);
    EXPECT_EQ(deletionListener.finishes, 0);
    EXPECT_EQ(request->result(), 1u);
}

// ----- Preview

class FakeServicePreview final : public CSPreviewRequestProtocol {
public:
    // As with deletions, nothing happens until the test calls the delegate itself, which is why
    // that pointer is public here.
    void start() override { started = true; }
    void stop() override { stopped = true; }
    const std::shared_ptr<CSCredentials>& credentials() const override { return credentials_; }
    CSPreviewRequestDelegate* delegate() const override { return delegate_; }
    void setDelegate(CSPreviewRequestDelegate* d) override { delegate_ = d; }
    CSPreviewRequestDelegate* delegate_ = nullptr;
    bool started = false, stopped = false;

private:
    std::shared_ptr<CSCredentials> credentials_;
};

// Successes and failures are counted apart, so a wait on their sum ends with either and the test
// can then see which it was. The error object is not kept; only the result number is compared.
struct PreviewListener final : CloudSourcePreviewRequestDelegate {
    int successes = 0, failures = 0;
    std::string path;
    uint64_t result = 0;
    void previewRequestDidSucceed(CloudSourcePreviewRequest&, const std::string& p) override
    {
        ++successes;
        path = p;
    }
    void previewRequestDidFail(CloudSourcePreviewRequest&, uint64_t r, const RequestError*) override
    {
        ++failures;
        result = r;
    }
};

// Reuses the account and tree of the deletion fixture and adds a preview service and a real
// temporary folder, so names, permissions and dates are checked on disk.
class CloudPreviewAdapterTest : public CloudAdaptersTest {
protected:
    void SetUp() override
    {
        // Must come first: it creates the account whose factory is set next.
        CloudAdaptersTest::SetUp();
        account->previewFactory = [this](const QString&, bool) {
            servicePreview = std::make_shared<FakeServicePreview>();
            return servicePreview;
        };
        // A fatal failure in SetUp() keeps the test body from running, so no test writes to an
        // invalid folder path.
        ASSERT_TRUE(cache.isValid());
    }
    // Clears the listener before each preview, so the counts and path read afterwards belong to
    // this one. Replacing `current` also lets go of the fixture's hold on the previous request.
    std::shared_ptr<CloudSourcePreviewRequest> preview(const Ref<Item>& item, const std::string& tempPath)
    {
        listener = PreviewListener();
        auto request = std::make_shared<CloudSourcePreviewRequest>(account, item, tempPath);
        request->setDelegate(&listener);
        current = request; // the test's preview window holds it
        request->start();
        return request;
    }
    // Needs a preview started just before, with nothing counted yet. It returns on success or
    // failure alike, and a timeout here only leaves this helper, so the caller still has to check
    // which counter moved.
    void deliver(const QByteArray& data, const QString& ext)
    {
        servicePreview->delegate_->previewRequestDidComplete(*servicePreview, data, ext);
        ASSERT_TRUE(test::runUntil([&] { return listener.successes + listener.failures > 0; }));
    }

    QTemporaryDir cache;
    std::shared_ptr<CloudSourcePreviewRequest> current;
    std::shared_ptr<FakeServicePreview> servicePreview;
    PreviewListener listener;
};

// Follows a preview from the call to the bytes on disk. The date of the item is carried over to
// the file, and both file and folder are closed to other users.
TEST_F(CloudPreviewAdapterTest, TheFileIsWrittenInAFreshFolderWithTheItemsName)
{
    auto report = child<CloudFileIDItem>(top.get(), "report", "R");
    report->setDownloadable(true);
    // The quarter second checks that a fractional time is accepted; only the whole seconds are
    // compared below.
    report->setModTime(1'600'000'000.25);
    auto request = preview(report, cache.path().toStdString());
    ASSERT_EQ(account->previewCalls.size(), 1u);
    EXPECT_EQ(account->previewCalls[0], std::make_pair(QString("R"), true));
    deliver("%PDF-1.7", "pdf");
    ASSERT_EQ(listener.successes, 1);
    const QFileInfo written(QString::fromStdString(listener.path));
    EXPECT_EQ(written.fileName(), "report.preview.pdf");
    // A UUID written without braces has 32 hexadecimal digits and 4 hyphens, which makes 36
    // characters.
    EXPECT_EQ(written.dir().dirName().size(), 36) << "a UUID folder";
    // Cutting the last part of the path removes the UUID folder. What remains must be the cache
    // folder itself, so exactly one level was added.
    EXPECT_EQ(written.dir().absolutePath().section('/', 0, -2), QDir(cache.path()).absolutePath());
    struct stat info {};
    ASSERT_EQ(::stat(listener.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1'600'000'000);
    // The mask drops the bits for the file type and leaves the permissions. 0600 is read and write
    // for the owner alone; the folder needs 0700, as it cannot be entered without the execute bit.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(written.dir().absolutePath().toUtf8().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    QFile file(written.absoluteFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "%PDF-1.7");

    // A second preview of the same item gets a folder of its own.
    const std::string first = listener.path;
    preview(report, cache.path().toStdString());
    deliver("%PDF-1.7", "pdf");
    EXPECT_NE(listener.path, first);

    // The folders it makes on the way are the user's alone too.
    const QString nested = cache.path() + "/Quorvanta/Preview";
    preview(report, nested.toStdString());
    deliver("%PDF-1.7", "pdf");
    ASSERT_EQ(listener.successes, 1);
    for (const QString& made : {cache.path() + "/Quorvanta", nested}) {
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made.toStdString();
    }
}

// Neither a time nor the downloadable flag is set on this item. The file then keeps the time at
// which it was written, and the service is asked with false.
TEST_F(CloudPreviewAdapterTest, WithoutExtensionOrTimeTheNameIsPlainAndTheDateIsTheWrite)
{
    auto report = child<CloudFileIDItem>(top.get(), "report", "R");
    const time_t before = ::time(nullptr);
    preview(report, cache.path().toStdString());
    deliver("text", "");
    ASSERT_EQ(listener.successes, 1);
    EXPECT_EQ(QFileInfo(QString::fromStdString(listener.path)).fileName(), "report");
    struct stat info {};
    ASSERT_EQ(::stat(listener.path.c_str(), &info), 0);
    // The second of slack allows for file timestamps that lag slightly behind the clock read by
    // time().
    EXPECT_GE(info.st_mtim.tv_sec, before - 1);
    EXPECT_FALSE(account->previewCalls[0].second) << "not downloadable";
}

// Names and extensions from a service are free text, so a slash or ".." in them could lead out of
// the UUID folder. The name function is tested alone first, then once through a whole preview.
TEST_F(CloudPreviewAdapterTest, NamesFromTheServiceStayInsideTheFolder)
{
    // Slashes and NUL bytes become underscores, and a name that is empty, "." or ".." becomes a
    // single underscore. The ".preview." part appears only when there is an extension. The NUL
    // case passes its length of 8, since the string would otherwise end after "nul".
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"a/b", "pdf", "a_b.preview.pdf"},
        {"..", "", "_"},
        {".", "txt", "_.preview.txt"},
        {"", "png", "_.preview.png"},
        {std::string("nul\0here", 8), "", "nul_here"},
        {"x", "../../etc", ".._.._etc"},
    };
    for (const auto& [name, ext, expected] : cases) {
        // For this case the table holds just the cleaned extension, so the expected name is put
        // together here as "x.preview." followed by it.
        if (expected == ".._.._etc")
            EXPECT_EQ(CloudPreviewFileName(name, ext), std::string("x.preview.") + expected);
        else
            EXPECT_EQ(CloudPreviewFileName(name, ext), expected);
    }
    // Common file systems allow 255 bytes in a name. The ending ".preview.pdf" takes 12 of them,
    // so 243 of the 300 letters remain: the name is shortened and the ending is kept, or the file
    // would lose its type.
    const std::string longName(300, 'n');
    const std::string cut = CloudPreviewFileName(longName, "pdf");
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_TRUE(cut.ends_with(".preview.pdf"));
    // 150 letters of two bytes make 300 bytes. A plain cut at 255 would split a letter and leave
    // invalid UTF-8; the largest whole number of letters that fits is 127, or 254 bytes.
    std::string accented;
    for (int i = 0; i < 150; ++i)
        accented += "\xC3\xA9"; // é, two bytes
    const std::string cutAccented = CloudPreviewFileName(accented, "");
    EXPECT_LE(cutAccented.size(), 255u);
    EXPECT_EQ(cutAccented.size() % 2, 0u) << "cut on a character boundary";

    auto sneaky = child<CloudFileIDItem>(top.get(), "..", "S");
    preview(sneaky, cache.path().toStdString());
    deliver("x", "");
    ASSERT_EQ(listener.successes, 1);
    EXPECT_EQ(QFileInfo(QString::fromStdString(listener.path)).dir().absolutePath().section('/', 0, -2),
              QDir(cache.path()).absolutePath());
}

// A folder cannot be made below a plain file, whoever runs the test. Taking away write permission
// instead would not stop a run as root.
TEST_F(CloudPreviewAdapterTest, AnUnwritableCacheIsResult12)
{
    QFile blocker(cache.filePath("plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto report = child<CloudFileIDItem>(top.get(), "report", "R");
    preview(report, cache.filePath("plain-file/previews").toStdString());
    deliver("x", "pdf");
    EXPECT_EQ(listener.failures, 1);
    EXPECT_EQ(listener.result, 12u);
}

// Types 1 to 4 give the same results as for deletions, and type 5 gives 8, which is particular to
// previews. Again only type 1 clears the credentials.
TEST_F(CloudPreviewAdapterTest, ServiceFailuresMapToResults)
{
    const std::tuple<uint64_t, uint64_t, bool> cases[] = {
        {5, 8, false}, {1, 7, true}, {2, 10, false}, {3, 9, false}, {4, 6, false}};
    for (const auto& [type, result, cleared] : cases) {
        account->setCredentials(std::make_shared<CSAccessTokenCredentials>("access", "refresh"));
        auto item = child<CloudFileIDItem>(top.get(), "x", "X");
        preview(item, cache.path().toStdString());
        // The delegate gets a pointer to this object, so it has to live until the wait below is
        // over.
        RequestError error{"FakePreviewError", 1, "no"};
        servicePreview->delegate_->previewRequestDidFail(*servicePreview, type, &error);
        ASSERT_TRUE(test::runUntil([&] { return listener.failures == 1; }));
        EXPECT_EQ(listener.result, result);
        EXPECT_EQ(account->credentials() == nullptr, cleared);
        // The service request is stopped after its own failure too, not only when the user
        // cancels.
        EXPECT_TRUE(servicePreview->stopped);
    }
    // As with deletions, an account that yields no service request ends in result 7 instead of
    // leaving the listener waiting.
    account->previewFactory = nullptr;
    preview(child<CloudFileIDItem>(top.get(), "y", "Y"), cache.path().toStdString());
    ASSERT_TRUE(test::runUntil([&] { return listener.failures == 1; }));
    EXPECT_EQ(listener.result, 7u);
}

// ----- Sign-in

struct AuthListener final : CloudSourceAuthRequestDelegate {
    int finishes = 0;
    bool isError = false;
    void cloudSourceAuthRequestDidFinish(CloudSourceAuthRequest&, bool error) override
    {
        ++finishes;
        isError = error;
    }
};

// Signing in again as user-1 must renew the account already in the list. The sign-in runs on a
// fresh account without a user, and the match is made by the user identifier that comes back; the
// new tokens and the changed name then end up on the existing account.
TEST(CloudAuthAdapterTest, ASuccessfulSignInReauthorisesTheExistingUser)
{
    test::cloudTestApplication();
    test::ScopedCloudTestSettings settings;
    test::registerTestCloudAccount();
    CSAccountList list(std::make_unique<test::SilentReachabilityProvider>());
    auto existing = CSAccount::factoryWithCloudName(test::kTestCloudName, "user-1", "Ann", "item", "root");
    ASSERT_TRUE(existing);
    list.addAccount(existing);

    // The cast is not checked at run time. It relies on the test cloud name producing a
    // TestCloudAccount, whose last sign-in request the test has to reach.
    auto fresh = std::static_pointer_cast<test::TestCloudAccount>(CSAccount::factoryWithCloudName(test::kTestCloudName));
    auto request = std::make_shared<CloudSourceAuthRequest>(fresh, &list);
    AuthListener listener;
    request->setDelegate(&listener);
    request->start();
    ASSERT_TRUE(fresh->lastAuthRequest);
    ASSERT_TRUE(fresh->lastAuthRequest->started);
    fresh->lastAuthRequest->delegate()->requestDidAuthorize(*fresh->lastAuthRequest, "user-1", "Ann B", "root",
                                                            std::make_shared<CSAccessTokenCredentials>("a2", "r2"));
    ASSERT_TRUE(test::runUntil([&] { return listener.finishes == 1; }));
    EXPECT_FALSE(listener.isError);
    EXPECT_EQ(list.accounts().size(), 1u) << "no second account for the same user";
    // Credentials are held by their base type. The checked cast gives null for another kind, so
    // the test stops there instead of reading a token from the wrong object.
    auto* credentials = dynamic_cast<CSAccessTokenCredentials*>(existing->credentials().get());
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->accessToken(), "a2");
    EXPECT_EQ(existing->userName(), "Ann B");
}

// One request goes through three runs: it cannot start, it is denied, and it is stopped. It must
// be reusable after each end, and only the first two runs may report a finish.
TEST(CloudAuthAdapterTest, ASignInThatCannotStartOrFailsFinishesWithError)
{
    test::cloudTestApplication();
    test::ScopedCloudTestSettings settings;
    test::registerTestCloudAccount();
    CSAccountList list(std::make_unique<test::SilentReachabilityProvider>());
    auto account = std::static_pointer_cast<test::TestCloudAccount>(CSAccount::factoryWithCloudName(test::kTestCloudName));
    account->authRequestsFailToStart = true;
    auto request = std::make_shared<CloudSourceAuthRequest>(account, &list);
    AuthListener listener;
    request->setDelegate(&listener);
    request->start();
    ASSERT_TRUE(test::runUntil([&] { return listener.finishes == 1; }));
    EXPECT_TRUE(listener.isError);

    account->authRequestsFailToStart = false;
    listener = AuthListener();
    request->start();
    account->lastAuthRequest->delegate()->requestDidFailToAuthorize(*account->lastAuthRequest,
                                                                    RequestError{"X", 1, "denied"});
    ASSERT_TRUE(test::runUntil([&] { return listener.finishes == 1; }));
    EXPECT_TRUE(listener.isError);
    EXPECT_EQ(request->lastError().message, "denied");
    // A failed sign-in leaves no trace in the list; the account is not added just because an
    // attempt was made.
    EXPECT_TRUE(list.accounts().empty());

    listener = AuthListener();
    request->start();
    request->stop();
    EXPECT_TRUE(account->lastAuthRequest->stopped);
    // Lets the event loop run to its limit, so that a finish sent after the stop would be counted.
    test::runUntil([] { return false; }, 100);
    EXPECT_EQ(listener.finishes, 0);
}

// Three starts of the same request with the settings filled in step by step: no identifier, no
// secret, both present. The first two must fail before the factory is called, and the error names
// the setting to fill in.
TEST(CloudAuthAdapterTest, AServiceWithoutAClientIDFailsAtOnceNamingTheSetting)
{
    test::cloudTestApplication();
    test::ScopedCloudTestSettings settings;
    CSAccountList list(std::make_unique<test::SilentReachabilityProvider>());
    auto account = std::make_shared<FakeServiceAccount>();
    account->name = "Box";
    // Counts the calls of the factory below, which captures it by reference. It therefore shows
    // whether the adapter got as far as making a sign-in request.
    int made = 0;
    account->authFactory = [&made]() -> std::shared_ptr<CSAuthRequestProtocol> {
        ++made;
        return std::make_shared<test::FakeAuthRequest>();
    };
    auto request = std::make_shared<CloudSourceAuthRequest>(account, &list);
    AuthListener listener;
    request->setDelegate(&listener);
    request->start();
    ASSERT_TRUE(test::runUntil([&] { return listener.finishes == 1; }));
    EXPECT_TRUE(listener.isError);
    EXPECT_EQ(made, 0) << "no browser opens";
    EXPECT_EQ(request->lastError().failureReason, "CloudServiceSettings/Box/clientID");

    // Box needs its secret as well: that setting is named next.
    QSettings().setValue("CloudServiceSettings/Box/clientID", "registered-id");
    listener = AuthListener();
    request->start();
    ASSERT_TRUE(test::runUntil([&] { return listener.finishes == 1; }));
    EXPECT_EQ(made, 0);
    EXPECT_EQ(request->lastError().failureReason, "CloudServiceSettings/Box/clientSecret");

    QSettings().setValue("CloudServiceSettings/Box/clientSecret", "registered-secret");
    listener = AuthListener();
    request->start();
    // Checked without waiting: with both settings present the sign-in request is made during
    // start() itself.
    EXPECT_EQ(made, 1);
}

} // namespace
} // namespace qv
