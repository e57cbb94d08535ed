// The helper's two deletion requests: deleting the items a names tree lists
// below a folder, and deleting a folder with everything in it. Both touch
// nothing outside the folder the client named and nothing the names do not
// list, and answer with what went.

#include "engine/deletion/DeletionFailure.h"
#include "engine/deletion/ScannedNamesStream.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/tests/support/FolderSizes.h"
#include "helper/AdminHelper.h"
#include "helper/AdminRequests.h"
#include "platform/fs/FileAttributes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

bool exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// A names tree from relative paths; a trailing "/" makes a folder, and the
// folders on the way are made as needed.
Ref<DirectoryItem> namesTree(const std::vector<std::string>& paths)
{
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    root->setName("folder");
    for (const std::string& path : paths) {
        DirectoryItem* current = root.get();
        size_t start = 0;
        while (start < path.size()) {
            size_t slash = path.find('/', start);
            const bool isFolder = slash != std::string::npos;
            const std::string name = path.substr(start, isFolder ? slash - start : std::string::npos);
            Item* found = nullptr;
            for (const Ref<Item>& child : current->childItems())
                if (child->name() == name)
                    found = child.get();
            if (!found) {
                Ref<Item> item = isFolder ? Ref<Item>(makeRef<DirectoryItem>()) : Ref<Item>(makeRef<FileItem>());
                item->setName(name);
                found = item.get();
                current->addObjectToChildItems(std::move(item));
            }
            if (!isFolder)
                break;
            current = static_cast<DirectoryItem*>(found);
            start = slash + 1;
        }
    }
    return root;
}

// Calls `visit` with every item of the tree and its path below `base`.
void walk(const Item& item, const std::string& path, const std::function<void(const Item&, const std::string&)>& visit)
{
    visit(item, path);
    for (const Ref<Item>& child : item.childItems())
        walk(*child, path + "/" + child->name(), visit);
}

bool makeImmutable(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

// root/folder: a (10 bytes), keep (5), sub/b (20); root/x beside the folder
// and root/outside/o outside it.
class AdminDeletionRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/admin-deletion-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        folder_ = root_ + "/folder";
        for (const char* name : {"/folder", "/folder/sub", "/outside"})
            ASSERT_EQ(mkdir((root_ + name).c_str(), 0755), 0);
        write(folder_ + "/a", 10);
        write(folder_ + "/keep", 5);
        write(folder_ + "/sub/b", 20);
        write(root_ + "/x", 1);
        write(root_ + "/outside/o", 1);
    }
    void TearDown() override
    {
        std::system(("chattr -R -i '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'").c_str());
    }

    static void write(const std::string& path, size_t size)
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        const std::string text(size, 'x');
        ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(size));
        close(fd);
    }

    // Nothing of the fixture outside the folder has gone.
    void expectOutsideUntouched() const
    {
        EXPECT_TRUE(exists(root_ + "/x"));
        EXPECT_TRUE(exists(root_ + "/outside/o"));
    }

    struct Outcome {
        AdminData data;
        uint64_t result = 99;
        uint64_t deletedBytes = 0;
        uint64_t count = 0;
        double relProgress = 0;
        std::vector<AdminDeletionFailure> failures;
    };
    template <typename Request>
    static Outcome run(const std::shared_ptr<Request>& request)
    {
        Outcome outcome;
        outcome.data = request->startOutResult(outcome.result);
        outcome.deletedBytes = request->deletedBytes();
        outcome.count = request->absProgressCount();
        outcome.relProgress = request->relProgress();
        outcome.failures = request->failures();
        return outcome;
    }
    // The tree of survivors a scan deletion answered with; null (a failure)
    // when none reads.
    static Ref<Item> survivors(const Outcome& outcome)
    {
        std::string error = "no data";
        Ref<Item> tree;
        if (outcome.data)
            tree = readItemStreamFull(outcome.data->data(), outcome.data->size(), ItemStreamFullOptions{}, &error);
        EXPECT_TRUE(tree) << error;
        return tree;
    }
    static std::shared_ptr<AdminModelDeletionRequest> modelDeletion(const std::string& path, const AdminData& names,
                                                                    bool absolute = true, double factor = 1.0)
    {
        return std::make_shared<AdminModelDeletionRequest>(path, names, false, absolute, factor, 4);
    }
    static std::shared_ptr<AdminScanDeletionRequest> scanDeletion(const std::string& path,
                                                                  const AdminData& names = std::nullopt)
    {
        return std::make_shared<AdminScanDeletionRequest>(path, nullptr, names, false, true, 1.0, 4);
    }

    // The logical sizes of folders themselves (relative to the folder; "" is
    // the folder), which a deletion frees with them.
    uint64_t folderBytes(std::initializer_list<std::string> relative) const
    {
        std::vector<std::string> paths;
        for (const std::string& path : relative)
            paths.push_back(path.empty() ? folder_ : folder_ + "/" + path);
        return test::folderBytes(paths);
    }

    std::string root_;
    std::string folder_;
};

TEST_F(AdminDeletionRequestTest, ModelDeletionDeletesExactlyTheNamedItemsAndAnswersTheirFlags)
{
    struct Case {
        std::initializer_list<std::string> names;
        bool folderGoes;
        uint64_t deletedBytes;
        std::initializer_list<std::string> foldersGone; // their own sizes count too
    };
    const Case cases[] = {
        {{"a", "keep", "sub/b"}, true, 35, {"", "sub"}},
        {{"a", "sub/b"}, false, 30, {"sub"}}, // keep is not named: the folder stays
        {{"sub/"}, false, 0, {}},             // sub still holds b, which is not named
        {{"a", "missing", "sub/b", "sub/gone/"}, false, 30, {"sub"}},
    };
    for (const Case& c : cases) {
        if (&c != cases) { // a fresh fixture for each case
            TearDown();
            SetUp();
        }
        const Ref<DirectoryItem> names = namesTree(c.names);
        const std::vector<uint8_t> sent = writeItemStreamOnlyNames(*names);
        const uint64_t folders = folderBytes(c.foldersGone);
        const Outcome outcome = run(modelDeletion(folder_, sent));
        ASSERT_TRUE(outcome.data);
        EXPECT_EQ(outcome.result, 0u);
        EXPECT_EQ(outcome.deletedBytes, c.deletedBytes + folders);
        // The reply fits the tree that was sent, byte for byte.
        std::string error;
        ASSERT_TRUE(readItemStreamOnlyIsDeletedFlags(*names, outcome.data->data(), outcome.data->size(), &error))
            << error;
        uint64_t items = 0;
        walk(*names, folder_, [&](const Item& item, const std::string& path) {
            ++items;
            // Named but never there counts as gone, like everything deleted.
            EXPECT_EQ(item.isDeleted(), !exists(path)) << path;
        });
        EXPECT_EQ(outcome.count, items);
        EXPECT_EQ(exists(folder_), !c.folderGoes);
        EXPECT_EQ(names->isDeleted(), c.folderGoes);
        if (!c.folderGoes) {
            EXPECT_TRUE(exists(folder_ + "/keep"));
        }
        expectOutsideUntouched();
    }
}

TEST_F(AdminDeletionRequestTest, TheFolderRemovedIsTheOneThePathNames)
{
    // The client's root name plays no part: an empty folder beside, named
    // like the root, stays.
    ASSERT_EQ(mkdir((root_ + "/decoy").c_str(), 0755), 0);
    const Ref<DirectoryItem> names = namesTree({"a", "keep", "sub/b"});
    names->setName("decoy");
    const Outcome outcome = run(modelDeletion(folder_, writeItemStreamOnlyNames(*names)));
    ASSERT_TRUE(outcome.data);
    EXPECT_FALSE(exists(folder_));
    EXPECT_TRUE(exists(root_ + "/decoy"));
}

TEST_F(AdminDeletionRequestTest, ModelDeletionGivesTheRootTaskTheRelativeShare)
{
    const Outcome outcome = run(modelDeletion(folder_, writeItemStreamOnlyNames(*namesTree({"a", "sub/b"})), false,
                                              0.25));
    ASSERT_TRUE(outcome.data);
    EXPECT_DOUBLE_EQ(outcome.relProgress, 0.25);
    EXPECT_FALSE(exists(folder_ + "/a"));
}

TEST_F(AdminDeletionRequestTest, RefusedNamesTouchNothing)
{
    std::vector<uint8_t> valid = writeItemStreamOnlyNames(*namesTree({"a", "sub/b"}));
    // The writer never makes a name with "/": swap it in by hand.
    std::vector<uint8_t> climbing = writeItemStreamOnlyNames(*namesTree({"..#x"}));
    for (size_t i = 0; i + 4 <= climbing.size(); ++i)
        if (std::memcmp(&climbing[i], "..#x", 4) == 0)
            climbing[i + 2] = '/';
    std::vector<uint8_t> truncated(valid.begin(), valid.end() - 1);
    std::vector<uint8_t> trailing = valid;
    trailing.push_back('^');
    const std::vector<uint8_t> fileRoot = writeItemStreamOnlyNames(*makeRef<FileItem>());
    // One file more than a request may name, written by hand ("F", a name
    // of one byte and its NUL), under the folder's own record.
    std::vector<uint8_t> tooMany = writeItemStreamOnlyNames(*namesTree({}));
    tooMany.pop_back(); // the folder's end, put back after its files
    for (uint64_t i = 0; i < kAdminMaxNamedItems; ++i)
        tooMany.insert(tooMany.end(), {'F', 2, 'a', 0});
    tooMany.push_back('^');
    // A name no file system holds (NAME_MAX is 255 bytes), and a stream of
    // names of a megabyte each: refused before their tree is built.
    const std::vector<uint8_t> longName = writeItemStreamOnlyNames(*namesTree({std::string(256, 'n')}));
    std::vector<std::string> hugeNames;
    for (int i = 0; i < 40; ++i)
        hugeNames.push_back(std::string(1'000'000, char('A' + i)));
    const std::vector<uint8_t> huge = writeItemStreamOnlyNames(*namesTree(hugeNames));
    // Over the byte bound, whatever follows: never parsed.
    std::vector<uint8_t> tooLarge = valid;
    tooLarge.resize(kAdminMaxNamesBytes + 1, 'x');
    ASSERT_GT(tooLarge.size(), kAdminMaxNamesBytes);
    // Past a bound of one request the answer says so (the client then goes
    // to its fallback); anything else is refused.
    struct Case {
        const char* what;
        AdminData names;
        uint64_t result;
    };
    const std::vector<Case> cases = {
        {"more items than a request may name", tooMany, kAdminResultTooLarge},
        {"a name of 256 bytes", longName, kAdminResultRefused},
        {"names of a megabyte", huge, kAdminResultRefused},
        {"more bytes of names than a request may send", tooLarge, kAdminResultTooLarge},
        {"a name climbing out", climbing, kAdminResultRefused},
        {"empty", std::vector<uint8_t>{}, kAdminResultRefused},
        {"none", std::nullopt, kAdminResultRefused},
        {"truncated", truncated, kAdminResultRefused},
        {"bytes after the tree", trailing, kAdminResultRefused},
        {"a file at the root", fileRoot, kAdminResultRefused},
    };
    ASSERT_NE(climbing, writeItemStreamOnlyNames(*namesTree({"..#x"})));
    for (const Case& c : cases) {
        for (const bool rescan : {false, true}) {
            if (rescan && !c.names)
                continue; // the rescan of a folder the scan never read: no names at all
            SCOPED_TRACE(std::string(c.what) + (rescan ? ", to the rescan" : ", to the model deletion"));
            const Outcome outcome = run(rescan ? std::shared_ptr<AdminDeletionRequestBase>(scanDeletion(folder_, c.names))
                                               : std::shared_ptr<AdminDeletionRequestBase>(modelDeletion(folder_, c.names)));
            EXPECT_FALSE(outcome.data);
            EXPECT_EQ(outcome.result, c.result);
            EXPECT_EQ(outcome.deletedBytes, 0u);
            EXPECT_EQ(outcome.count, 0u);
            EXPECT_TRUE(exists(folder_ + "/a"));
            EXPECT_TRUE(exists(folder_ + "/sub/b"));
            expectOutsideUntouched();
        }
    }
}

// A refusal is an answer of its own, never "done"; only a folder that is
// not there at all is answered as gone.
TEST_F(AdminDeletionRequestTest, RefusedPathsTouchNothing)
{
    ASSERT_EQ(symlink(folder_.c_str(), (root_ + "/alias").c_str()), 0);
    const std::vector<uint8_t> names = writeItemStreamOnlyNames(*namesTree({"a", "keep", "sub/b"}));
    const std::pair<std::string, uint64_t> cases[] = {
        {root_ + "/alias", kAdminResultRefused},          // a link at the end
        {root_ + "/alias/sub", kAdminResultRefused},      // a link on the way
        {folder_ + "/../folder", kAdminResultRefused},    // not clean
        {folder_ + "/a", kAdminResultRefused},            // not a folder
        {std::string("folder"), kAdminResultRefused},     // not absolute
        {std::string("/"), kAdminResultRefused},          // never removed
        {root_ + "/missing", 0},                          // gone: nothing left to do
    };
    for (const auto& [path, expected] : cases) {
        const Outcome model = run(modelDeletion(path, names));
        EXPECT_FALSE(model.data) << path;
        EXPECT_EQ(model.result, expected) << path;
        // "/" is refused by the same check for both kinds; a test never
        // risks a scan deletion of it.
        if (path == "/")
            continue;
        const Outcome scan = run(scanDeletion(path));
        EXPECT_FALSE(scan.data) << path;
        EXPECT_EQ(scan.result, expected) << path;
        EXPECT_EQ(scan.deletedBytes, 0u) << path;
        EXPECT_TRUE(exists(folder_ + "/a")) << path;
        EXPECT_TRUE(exists(folder_ + "/sub/b")) << path;
    }
    expectOutsideUntouched();
}

TEST_F(AdminDeletionRequestTest, LinksInsideLeadNowhereOutside)
{
    // A folder of the tree swapped for a link to an outside folder, and a
    // named file that is a link to an outside file.
    ASSERT_EQ(std::system(("rm -rf '" + folder_ + "/sub'").c_str()), 0);
    ASSERT_EQ(symlink((root_ + "/outside").c_str(), (folder_ + "/sub").c_str()), 0);
    ASSERT_EQ(symlink((root_ + "/outside/o").c_str(), (folder_ + "/to-o").c_str()), 0);

    const Ref<DirectoryItem> names = namesTree({"a", "keep", "sub/o", "to-o"});
    const Outcome model = run(modelDeletion(folder_, writeItemStreamOnlyNames(*names)));
    ASSERT_TRUE(model.data);
    ASSERT_TRUE(readItemStreamOnlyIsDeletedFlags(*names, model.data->data(), model.data->size()));
    EXPECT_FALSE(exists(folder_ + "/a"));
    EXPECT_FALSE(exists(folder_ + "/to-o")); // the link itself
    EXPECT_TRUE(exists(folder_ + "/sub"));
    EXPECT_FALSE(names->isDeleted());
    expectOutsideUntouched();

    // The scan deletion removes a link where it finds one, never what it
    // leads to.
    const Outcome scan = run(scanDeletion(folder_));
    EXPECT_FALSE(scan.data);
    EXPECT_FALSE(exists(folder_));
    expectOutsideUntouched();
}

TEST_F(AdminDeletionRequestTest, ImmutableItemsAreUnlockedAndDeleted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "clearing the immutable flag needs root";
    ASSERT_EQ(std::system(("rm -rf '" + folder_ + "/sub' '" + folder_ + "/keep'").c_str()), 0);
    if (!makeImmutable(folder_ + "/a") || !makeImmutable(folder_))
        GTEST_SKIP() << "this file system keeps no immutable flag";

    const Ref<DirectoryItem> names = namesTree({"a"});
    const uint64_t folder = folderBytes({""});
    const Outcome outcome = run(modelDeletion(folder_, writeItemStreamOnlyNames(*names)));
    ASSERT_TRUE(outcome.data);
    ASSERT_TRUE(readItemStreamOnlyIsDeletedFlags(*names, outcome.data->data(), outcome.data->size()));
    EXPECT_FALSE(exists(folder_));
    EXPECT_TRUE(names->isDeleted());
    EXPECT_EQ(outcome.deletedBytes, 10u + folder);
}

// A lock root leaves on (one a user could change once it is off: a user's
// locked file, a user's locked folder) keeps what it holds, and the request
// files "locked" at the object that carries it, as root sees it: the entry
// for its own lock, the folder for the folder's, never the other one. Both
// deletions, the model deletion (5) and the scan deletion (8), alike.
TEST_F(AdminDeletionRequestTest, ALockRootLeavesOnIsFiledAtTheObjectThatCarriesIt)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the user nobody";
    const struct {
        const char* what;
        const char* locked; // the user's, relative to the folder
        const char* kept; // what it keeps
        const char* reason;
    } cases[] = {
        {"a user's locked file", "a", "a", "locked (immutable or append-only), and it stays locked"},
        {"a user's locked folder", "sub", "sub/b", "its folder "},
    };
    for (const bool model : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (model ? ", model deletion" : ", scan deletion"));
            TearDown();
            SetUp();
            const std::string locked = folder_ + "/" + c.locked;
            ASSERT_EQ(chown(locked.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            if (!makeImmutable(locked))
                GTEST_SKIP() << "this file system keeps no immutable flag";
            const Ref<DirectoryItem> names = namesTree({"a", "keep", "sub/b"});
            const Outcome outcome = model ? run(modelDeletion(folder_, writeItemStreamOnlyNames(*names)))
                                          : run(scanDeletion(folder_));
            EXPECT_TRUE(exists(folder_ + "/" + c.kept));
            ASSERT_EQ(outcome.failures.size(), 1u);
            EXPECT_EQ(outcome.failures[0].kind, uint32_t(DeletionFailureKind::Locked));
            EXPECT_EQ(outcome.failures[0].path, c.locked);
            EXPECT_EQ(outcome.failures[0].reason.rfind(c.reason, 0), 0u) << outcome.failures[0].reason;
            EXPECT_FALSE(exists(folder_ + "/keep"));
        }
    }
}

TEST_F(AdminDeletionRequestTest, ScanDeletionOfEverythingAnswersWithoutData)
{
    // Through the helper's own entry point: the reply carries the request's
    // counts.
    auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
    AdminData data = std::vector<uint8_t>{};
    uint64_t count = 0, deletedBytes = 0, result = 99;
    const uint64_t folders = folderBytes({"", "sub"});
    helper->startScanDeletionRequest(7, folder_, nullptr, std::nullopt, false, true, 1.0, 4,
                                     [&](AdminData d, uint64_t c, uint64_t bytes, uint64_t r, std::vector<AdminDeletionFailure>) {
                                         data = std::move(d);
                                         count = c;
                                         deletedBytes = bytes;
                                         result = r;
                                     });
    EXPECT_FALSE(data);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(deletedBytes, 35u + folders);
    EXPECT_EQ(count, 5u); // three files, two folders
    EXPECT_FALSE(exists(folder_));
    EXPECT_EQ(helper->scanDeletionRequests().size(), 0u);
    expectOutsideUntouched();
}

// While a deletion request works, its progress tells what it removed so far,
// entries and bytes, as the disk shows them: what the client counts when
// the request's answer never comes. Read as a removal returns, each entry
// removed counts with its bytes, also inside one large folder whose loop is
// cut there (the request stopped, as by the client's Stop or the helper's
// end): its final answer says no less. Logical sizes: a file counts its
// length.
TEST_F(AdminDeletionRequestTest, ADeletionsProgressTellsWhatItRemovedSoFar)
{
    constexpr int kOneByteFiles = 200;
    const struct Case {
        const char* name;
        bool model;         // operation 5, else the scan deletion (8)
        bool oneLargeFolder; // else the fixture's a, keep and sub/b
        int readAt;         // the removal (1-based) at whose return progress is read
        bool cut;           // then the request is stopped
    } cases[] = {
        {"a file of a subfolder, scan deletion", false, false, 3, false},
        {"inside one large folder, model deletion", true, true, 50, true},
        {"inside one large folder, scan deletion", false, true, 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::map<std::string, uint64_t> files = {{"a", 10}, {"keep", 5}, {"sub/b", 20}};
        if (c.oneLargeFolder) {
            ASSERT_EQ(std::system(("rm -rf '" + folder_ + "'/*").c_str()), 0);
            files.clear();
            for (int f = 0; f < kOneByteFiles; ++f)
                files["f" + std::to_string(f)] = 1;
            for (const auto& [name, size] : files)
                write(folder_ + "/" + name, size);
        }
        std::vector<std::string> names;
        for (const auto& [name, size] : files)
            names.push_back(name);
        const auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
        const auto gone = [&] {
            AdminRemovedSoFar counted;
            for (const auto& [name, size] : files)
                if (!exists(folder_ + "/" + name)) {
                    ++counted.entries;
                    counted.bytes += size;
                }
            return counted;
        };
        std::optional<AdminRemovedSoFar> heard;
        AdminRemovedSoFar goneWhenHeard;
        int removals = 0;
        AdminDeletionRequestBase::setAfterRemovalHookForTesting([&](const std::string&) {
            if (++removals != c.readAt)
                return;
            goneWhenHeard = gone();
            const auto read = [&](std::vector<uint64_t>, std::vector<double>, double,
                                  std::vector<AdminRemovedSoFar> removed) {
                ASSERT_EQ(removed.size(), 1u);
                heard = removed[0];
            };
            if (c.model)
                helper->getProgressOfModelDeletionRequests({7}, read);
            else
                helper->getProgressOfScanDeletionRequests({7}, read);
            if (c.cut && c.model)
                helper->stopModelDeletionRequest(7);
            else if (c.cut)
                helper->stopScanDeletionRequest(7);
        });
        struct Unhook {
            ~Unhook() { AdminDeletionRequestBase::setAfterRemovalHookForTesting(nullptr); }
        } unhook;
        uint64_t result = 99, deletedBytes = 0;
        const auto answer = [&](AdminData, uint64_t, uint64_t bytes, uint64_t r, std::vector<AdminDeletionFailure>) {
            result = r;
            deletedBytes = bytes;
        };
        if (c.model)
            helper->startModelDeletionRequest(7, folder_, writeItemStreamOnlyNames(*namesTree(names)), false, true,
                                              1.0, 1, answer);
        else
            helper->startScanDeletionRequest(7, folder_, nullptr, std::nullopt, false, true, 1.0, 1, answer);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(exists(folder_), c.cut);
        ASSERT_TRUE(heard) << "no progress was read while it worked";
        EXPECT_GE(goneWhenHeard.entries, 1u);
        EXPECT_EQ(heard->entries, goneWhenHeard.entries);
        EXPECT_EQ(heard->bytes, goneWhenHeard.bytes);
        if (c.cut) {
            EXPECT_EQ(gone().entries, goneWhenHeard.entries) << "a removal started after the stop";
            EXPECT_EQ(deletedBytes, goneWhenHeard.bytes);
        }
    }
}

TEST_F(AdminDeletionRequestTest, ScanDeletionAnswersWithWhatSurvivedMarkedRestricted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    const std::string mountPoint = folder_ + "/sub/mnt";
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    if (mount("qv-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    write(mountPoint + "/inside", 3);

    const Outcome outcome = run(scanDeletion(folder_));
    const bool inside = exists(mountPoint + "/inside");
    umount2(mountPoint.c_str(), MNT_DETACH);

    EXPECT_TRUE(inside); // another volume is never entered
    EXPECT_FALSE(exists(folder_ + "/a"));
    EXPECT_FALSE(exists(folder_ + "/sub/b"));
    EXPECT_EQ(outcome.result, 0u);
    EXPECT_EQ(outcome.deletedBytes, 35u);
    Ref<Item> tree = survivors(outcome);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->name(), "");
    EXPECT_TRUE(tree->isRestricted());
    ASSERT_EQ(tree->childItems().size(), 1u);
    const Item& sub = *tree->childItems()[0];
    EXPECT_EQ(sub.name(), "sub");
    EXPECT_TRUE(sub.isRestricted());
    ASSERT_EQ(sub.childItems().size(), 1u);
    EXPECT_EQ(sub.childItems()[0]->name(), "mnt");
}

// The rescan of a folder sent with the names the scan knew there: an entry of
// another kind under one of them (a folder in a file's place, a file in a
// folder's) stays with all it holds, in the reply; everything else goes,
// what the scan never saw included. Names that do not read touch nothing.
TEST_F(AdminDeletionRequestTest, ScanDeletionKeepsAnEntryOfAnotherKindUnderANameItWasSent)
{
    struct Case {
        const char* name;
        const char* substitute; // replaced after the "scan"
        bool byFolder;          // by a folder holding "unseen", else by a file
    };
    const Case cases[] = {
        {"a file replaced by a folder", "a", true},
        {"a folder replaced by a file", "sub", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        const std::vector<uint8_t> sent = writeItemStreamOnlyNames(*namesTree({"a", "keep", "sub/b"}));
        const std::string entry = folder_ + "/" + c.substitute;
        ASSERT_EQ(std::system(("rm -rf '" + entry + "'").c_str()), 0);
        if (c.byFolder) {
            ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
            write(entry + "/unseen", 7);
        } else {
            write(entry, 7);
        }
        write(folder_ + "/gained", 3);

        const Outcome outcome = run(scanDeletion(folder_, sent));

        EXPECT_EQ(outcome.result, 0u);
        EXPECT_TRUE(exists(entry));
        if (c.byFolder) {
            EXPECT_TRUE(exists(entry + "/unseen"));
        }
        for (const char* gone : {"a", "keep", "sub", "gained"})
            if (std::string(gone) != c.substitute) {
                EXPECT_FALSE(exists(folder_ + "/" + gone)) << gone;
            }
        Ref<Item> tree = survivors(outcome);
        ASSERT_TRUE(tree);
        ASSERT_EQ(tree->childItems().size(), 1u);
        EXPECT_EQ(tree->childItems()[0]->name(), c.substitute);
        // Said in the reply, with its path below the folder.
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].kind, uint32_t(DeletionFailureKind::ChangedSinceScan));
        EXPECT_EQ(outcome.failures[0].path, c.substitute);
        expectOutsideUntouched();
    }

    TearDown();
    SetUp();
    const Outcome refused = run(scanDeletion(folder_, std::vector<uint8_t>{0xff, 0x00}));
    EXPECT_EQ(refused.result, kAdminResultRefused);
    EXPECT_TRUE(exists(folder_ + "/a"));
    EXPECT_TRUE(exists(folder_ + "/sub/b"));
}

// The names of the fixture's folder as a scan that started now sends them:
// each with its file ID and the size the scan counted, held to the start.
Ref<DirectoryItem> scannedNames(const std::string& folder)
{
    const auto inode = [](const std::string& path) {
        struct stat status;
        return lstat(path.c_str(), &status) == 0 ? uint64_t(status.st_ino) : 0;
    };
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    root->setName("folder");
    root->setFileID(inode(folder));
    root->setScanStartTime(fs::fileStampClockTick());
    for (const auto& [name, size] : {std::pair<const char*, uint64_t>{"a", 10}, {"keep", 5}}) {
        Ref<FileItem> file = FileItem::makeScanned(name, inode(folder + "/" + name));
        file->setSizeInBytes(size);
        root->addObjectToChildItems(file);
    }
    Ref<DirectoryItem> sub = makeRef<DirectoryItem>();
    sub->setName("sub");
    sub->setFileID(inode(folder + "/sub"));
    Ref<FileItem> b = FileItem::makeScanned("b", inode(folder + "/sub/b"));
    b->setSizeInBytes(20);
    sub->addObjectToChildItems(b);
    root->addObjectToChildItems(sub);
    return root;
}

// Both deletions sent what the scan knew of each name: a file removed and
// made again after the scan (which may get the freed inode number back)
// stays, and so does the whole folder when another folder took its place;
// each is told in the reply as "changed since the scan", with its path below
// the folder, and a kept file counts the size the scan counted.
TEST_F(AdminDeletionRequestTest, ADeletionSentWhatTheScanKnewLeavesWhatWasMadeAgainAndSaysWhy)
{
    constexpr auto kChangedSinceScan = uint32_t(DeletionFailureKind::ChangedSinceScan);
    for (const bool model : {true, false}) {
        for (const bool wholeFolder : {false, true}) {
            SCOPED_TRACE(std::string(model ? "model deletion" : "scan deletion")
                         + (wholeFolder ? ", the folder replaced" : ", a file made again"));
            TearDown();
            SetUp();
            const std::vector<uint8_t> sent = WriteScannedNamesStream(*scannedNames(folder_));
            if (wholeFolder) {
                ASSERT_EQ(rename(folder_.c_str(), (root_ + "/moved").c_str()), 0);
                ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
                write(folder_ + "/a", 10);
                write(folder_ + "/keep", 5);
            } else {
                ASSERT_EQ(unlink((folder_ + "/a").c_str()), 0);
                write(folder_ + "/a", 3000);
            }
            struct stat made;
            ASSERT_EQ(lstat((folder_ + "/a").c_str(), &made), 0);
            const uint64_t sub = wholeFolder ? 0 : folderBytes({"sub"}); // goes with b

            const Outcome outcome = model ? run(modelDeletion(folder_, sent)) : run(scanDeletion(folder_, sent));
            const std::vector<AdminDeletionFailure>& failures = outcome.failures;

            struct stat now;
            ASSERT_EQ(lstat((folder_ + "/a").c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, made.st_ino);
            ASSERT_FALSE(failures.empty());
            EXPECT_EQ(failures[0].kind, kChangedSinceScan);
            if (wholeFolder) {
                EXPECT_EQ(outcome.result, kAdminResultRefused);
                EXPECT_EQ(failures[0].path, "");
                EXPECT_TRUE(exists(folder_ + "/keep"));
                EXPECT_TRUE(exists(root_ + "/moved/sub/b"));
                EXPECT_EQ(outcome.deletedBytes, 0u);
                continue;
            }
            EXPECT_EQ(outcome.result, 0u);
            EXPECT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].path, "a");
            EXPECT_FALSE(exists(folder_ + "/keep"));
            EXPECT_FALSE(exists(folder_ + "/sub"));
            EXPECT_EQ(outcome.deletedBytes, 25u + sub);
            if (!model) {
                Ref<Item> tree = survivors(outcome);
                ASSERT_TRUE(tree);
                ASSERT_EQ(tree->childItems().size(), 1u);
                EXPECT_EQ(tree->childItems()[0]->sizeInBytes(), 10u);
            }
            expectOutsideUntouched();
        }
    }
}

TEST_F(AdminDeletionRequestTest, StoppedBeforeStartDeletesNothing)
{
    const Ref<DirectoryItem> names = namesTree({"a", "keep", "sub/b"});
    auto model = modelDeletion(folder_, writeItemStreamOnlyNames(*names));
    model->stop();
    const Outcome modelOutcome = run(model);
    // What was done (nothing) still travels back.
    ASSERT_TRUE(modelOutcome.data);
    ASSERT_TRUE(readItemStreamOnlyIsDeletedFlags(*names, modelOutcome.data->data(), modelOutcome.data->size()));
    walk(*names, folder_, [](const Item& item, const std::string& path) { EXPECT_FALSE(item.isDeleted()) << path; });

    auto scan = scanDeletion(folder_);
    scan->stop();
    const Outcome scanOutcome = run(scan);
    // The folder is still there, so the reply says so.
    EXPECT_TRUE(scanOutcome.data);
    EXPECT_EQ(scanOutcome.deletedBytes, 0u);

    EXPECT_TRUE(exists(folder_ + "/a"));
    EXPECT_TRUE(exists(folder_ + "/keep"));
    EXPECT_TRUE(exists(folder_ + "/sub/b"));
}

} // namespace
} // namespace qv
