// A stand-in for the application in the helper's end-to-end test: connects
// to Varnholt, performs what its arguments ask and prints the answers.
//
//     varnholt_test_client SOCKET linkcount PATH
//     varnholt_test_client SOCKET remove PATH PARENT
//     varnholt_test_client SOCKET outside CONSENTED PATH PARENT
//     varnholt_test_client SOCKET session LINKCOUNT-PATH DELETE-PATH DELETE-PARENT
//     varnholt_test_client SOCKET malformed
//     varnholt_test_client SOCKET unsealed
//     varnholt_test_client SOCKET scan FOLDER
//     varnholt_test_client SOCKET scanhold FOLDER GO-FILE
//     varnholt_test_client SOCKET delete HELPER-ROOT FOLDER NAME... [then NAME...]
//         (a NAME may be a path below FOLDER: "sub/name")
//     varnholt_test_client SOCKET deletestop HELPER-ROOT FOLDER STOP-FILE NAME...
//     varnholt_test_client SOCKET launches HELPER-ROOT FOLDER COUNT
//     varnholt_test_client SOCKET names FOLDER HEX-BYTES
//     varnholt_test_client SOCKET handover self|exec|child PATH PARENT [PROGRAM]
//     varnholt_test_client SOCKET ask SCAN-FOLDER|- DELETION-PATH|- PATH
//     varnholt_test_client SOCKET consent PATH...
//     varnholt_test_client - usefd FD PATH PARENT
//
// "scan" runs the application's scan request over FOLDER as administrator,
// through the helper, and prints the tree two levels deep (name, size,
// restricted mark) and the total. "scanhold" first makes one round trip,
// prints "ready", waits for GO-FILE to exist, starts the scan, prints
// "waiting" once a folder is handed to the helper, and prints the result.
// "delete" is the application's whole path: its AdminController connects to
// the helper installed under HELPER-ROOT, the source holds it for an
// administrator scan of FOLDER, the named children are collected and a
// deletion request deletes them with the controller's deletion gateway; it
// prints the result, how often the gateway went to the main thread to
// acquire the helper, the bytes counted as freed, and what survived; the
// names after "then" are a second deletion of the same tree; a name may be a
// path below FOLDER ("sub/file" collects that file alone); each survivor's
// reason follows ("reason KIND PATH"). "names" sends
// HEX-BYTES as the
// names of a model deletion under FOLDER and prints what came back.
// "outside" has the administrator consent to deleting CONSENTED, then asks
// for PATH to be deleted.
// "unsealed" asks for the consent from a process left dumpable.
// "deletestop" is "delete" that stops the deletion once STOP-FILE exists
// (from another thread, as a Stop while the administrator is asked).
// "ask" has the administrator consent to scanning SCAN-FOLDER as it is
// written (none for "-": a consent that names no folder), then to deleting
// DELETION-PATH (none for "-"), then asks the helper to scan PATH and to
// count its hard links and clones, and prints the answers ("scan=DATA/RESULT",
// "linkcount=...", "clonecount=...").
// "consent" asks, as its first call, for the consent to deleting the PATHs
// (each of size 0), prints the answer ("authorization=KIND") and ends
// without sending anything else.
// "launches" has the application's AdminController, installed under
// HELPER-ROOT, launch the helper COUNT times, each launch's first call with
// a payload: the scan authorisation naming FOLDER, and the consent to a
// deletion of 3,000 items below it (more than a socket's buffer holds), in
// turn; it prints each launch's answer and whether the next launch would
// reinstall the helper ("launch N: authorization=KIND reinstall=0/1").
//
// "handover" connects, is given the consent (asked without a thread of its
// own), and then has the connection ask for PATH to be removed: "self" in
// this process, "exec" by PROGRAM that this process executes keeping the
// socket, "child" by a copy of this program that this process starts and
// waits for; each of them runs "usefd", which sends the removal on the
// inherited descriptor FD and prints "delete=..." or "closed=1".
//
// Before anything, a library named by QV_TEST_LOAD is loaded (standing for
// what a debugger or a plugin loader brings in), or one copied into a file in
// memory from the path QV_TEST_LOAD_MEMFD names.
//
// Every connection first asks for the helper's scan authorisation (naming the
// link-free path of the folder the mode scans, or the path it counts the
// links of; none for the modes that only delete), and the
// modes that delete for the consent to that deletion (naming the path they
// delete, or CONSENTED); when one is not given, the client prints
// "authorization=KIND" and, for "delete", the text the window shows
// ("text=..."; the texts table named by QV_TEST_TEXTS) and whether the next
// launch would reinstall the helper ("reinstall=0/1").
//
// Exit status: 0 answered, 3 the connection ended without an answer, 2 bad
// arguments or no connection.

#include "engine/admin/AdminAuthorizationRequest.h"
#include "engine/admin/AdminController.h"
#include "engine/admin/AdminHelperProxy.h"
#include "engine/deletion/DeletionRequestProtocol.h"
#include "engine/admin/FileDeletionAdminHelperGateway.h"
#include "engine/deletion/FileDeletionRequest.h"
#include "engine/items/PathOnlySource.h"
#include "engine/items/DirectoryItem.h"
#include "engine/links/FileLinkTable.h"
#include "engine/links/FileLinkTableRecord.h"
#include "engine/admin/FileScanAdminHelperGateway.h"
#include "engine/scan/FileScanRequest.h"
#include "engine/admin/IpcConnection.h"
#include "engine/admin/IpcFrame.h"
#include "engine/admin/PolkitAuthority.h"
#include "platform/core/LocalizedText.h"
#include "platform/core/TextTable.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/ipc/ClientCheck.h"
#include "platform/ipc/UnixSocket.h"

#include "engine/admin/AdminHelperProtocol.h"
#include "engine/admin/AdminHelperWire.h"
#include "engine/streams/MemoryByteWriter.h"
#include "engine/streams/MemoryByteReader.h"
#include "engine/utilities/FileUtilities.h"

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// How long a scan or a deletion may take before the client gives up: a
// bound, not a timing. A closed folder of a million files takes minutes on a
// loaded machine.
constexpr std::chrono::seconds kLongestWait{600};

const char* outcomeName(qv::AdminAuthorizationOutcome outcome)
{
    switch (outcome) {
    case qv::AdminAuthorizationOutcome::Authorized:
        return "authorized";
    case qv::AdminAuthorizationOutcome::Refused:
        return "refused";
    case qv::AdminAuthorizationOutcome::Dismissed:
        return "dismissed";
    case qv::AdminAuthorizationOutcome::NoAuthority:
        return "noauthority";
    case qv::AdminAuthorizationOutcome::ConnectionEnded:
        return "connectionended";
    case qv::AdminAuthorizationOutcome::HelperNotStarted:
        return "helpernotstarted";
    case qv::AdminAuthorizationOutcome::Cancelled:
        return "cancelled";
    case qv::AdminAuthorizationOutcome::Busy:
        return "busy";
    }
    return "?";
}

struct Outcome {
    std::promise<bool> answered; // false: the connection ended first
    std::atomic<bool> settled{false};
    void settle(bool value)
    {
        if (!settled.exchange(true))
            answered.set_value(value);
    }
};

bool wait(const std::shared_ptr<Outcome>& outcome)
{
    auto future = outcome->answered.get_future();
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        return false;
    return future.get();
}

bool linkCount(qv::AdminHelperProxy& helper, const std::string& path, const std::shared_ptr<Outcome>& outcome)
{
    helper.getHardLinkCountAtPath(path, [outcome](uint64_t count, qv::AdminLinkKey key) {
        std::printf("linkcount=%llu fileid=%llu\n", (unsigned long long)count, (unsigned long long)key.identifier);
        std::fflush(stdout);
        outcome->settle(true);
    });
    return wait(outcome);
}

bool cloneCount(qv::AdminHelperProxy& helper, const std::string& path, const std::shared_ptr<Outcome>& outcome)
{
    helper.getCloneCountAtPath(path, [outcome](uint64_t count, qv::AdminLinkKey) {
        std::printf("clonecount=%llu\n", (unsigned long long)count);
        std::fflush(stdout);
        outcome->settle(true);
    });
    return wait(outcome);
}

// Operation 1 alone: whether names came back, and the result.
bool scanOnce(qv::AdminHelperProxy& helper, const std::string& folder, const std::shared_ptr<Outcome>& outcome)
{
    helper.startScanRequest(1, folder, nullptr, 1, false, true, 1.0,
                            [outcome](qv::AdminData data, uint64_t, uint64_t result) {
                                std::printf("scan=%d/%llu\n", data ? 1 : 0, (unsigned long long)result);
                                std::fflush(stdout);
                                outcome->settle(true);
                            });
    return wait(outcome);
}

bool deleteItem(qv::AdminHelperProxy& helper, const std::string& path, const std::string& parent,
                const std::shared_ptr<Outcome>& outcome)
{
    // A file held to nothing in particular: these modes test what reaches the helper.
    helper.deleteItemAtPath(path, parent, false, false, {}, {0, 0, true, false}, [outcome](int error, bool unlocked) {
        std::printf("delete=%d unlocked=%d\n", error, unlocked ? 1 : 0);
        std::fflush(stdout);
        outcome->settle(true);
    });
    return wait(outcome);
}

// The helper link of a real application is the controller's; here it is
// this process's own connection.
class ConnectionGateway final : public qv::FileScanAdminHelperGateway {
public:
    ConnectionGateway(std::shared_ptr<qv::IpcConnection> connection, std::shared_ptr<qv::AdminHelperProtocol> helper)
        : FileScanAdminHelperGateway(true), connection_(std::move(connection)), helper_(std::move(helper))
    {
    }
    bool isRunning() override { return connection_->isValid(); }
    std::shared_ptr<qv::AdminHelperProtocol> helper() override { return helper_; }

private:
    std::shared_ptr<qv::IpcConnection> connection_;
    std::shared_ptr<qv::AdminHelperProtocol> helper_;
};

struct ScanOutcome final : qv::ScanRequestDelegate {
    bool done = false;
    uint64_t result = 0;
    std::vector<qv::Ref<qv::Item>> outputs;
    std::shared_ptr<qv::FileHardLinkTable> hardLinks;
    void scanRequestDidFinish(qv::ScanRequestProtocol*, const std::vector<qv::Ref<qv::Item>>& out,
                              const std::vector<qv::Ref<qv::DirectoryItem>>&,
                              const std::shared_ptr<qv::LinkTableProtocol>& links,
                              const std::shared_ptr<qv::FileCloneTable>&,
                              const std::shared_ptr<const qv::VolumeSpaceSummary>&, const qv::Ref<qv::Item>&,
                              double) override
    {
        done = true;
        outputs = out;
        hardLinks = std::dynamic_pointer_cast<qv::FileHardLinkTable>(links);
    }
    void scanRequestDidFail(qv::ScanRequestProtocol*, uint64_t code,
                            const std::shared_ptr<const qv::RequestError>&) override
    {
        done = true;
        result = code;
    }
};

void printTree(const qv::Item& item, int depth)
{
    std::vector<qv::Ref<qv::Item>> children(item.childItems().begin(), item.childItems().end());
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    for (const auto& child : children) {
        std::printf("%*s%s size=%llu restricted=%d\n", depth * 2, "", child->name().c_str(),
                    (unsigned long long)child->sizeInBytes(), child->isRestricted() ? 1 : 0);
        if (child->isDirectory() && depth < 1)
            printTree(*child, depth + 1);
    }
}

// Runs a topmost administrator scan of `folder` through the helper; the
// settled tree in `outRoot` (may be null: then it is printed).
int scanWith(std::shared_ptr<qv::FileScanAdminHelperGateway> gateway, const std::string& folder,
             bool announceWaiting, qv::Ref<qv::DirectoryItem>* outRoot = nullptr);

int scan(const std::shared_ptr<qv::IpcConnection>& connection, const std::shared_ptr<qv::AdminHelperProxy>& helper,
         const std::string& folder, bool announceWaiting)
{
    return scanWith(std::make_shared<ConnectionGateway>(connection, helper), folder, announceWaiting);
}

int scanWith(std::shared_ptr<qv::FileScanAdminHelperGateway> gateway, const std::string& folder,
             bool announceWaiting, qv::Ref<qv::DirectoryItem>* outRoot)
{
    qv::FileScanRequest::Parameters parameters;
    parameters.inputTopmostPath = folder;
    parameters.isTopmostDirectory = true;
    parameters.inputDirectories = {nullptr};
    parameters.isAdmin = true;
    parameters.supportsPhysicalSize = false;
    parameters.adminHelperGateway = std::move(gateway);
    auto request = qv::FileScanRequest::create(parameters);
    ScanOutcome outcome;
    request->setDelegate(&outcome);
    request->start();
    bool announced = false;
    const bool finished = qv::dispatch::MainLoop::runUntil(
        [&] {
            if (announceWaiting && !announced && !request->restrictedRequestsIDs().empty()) {
                announced = true;
                std::printf("waiting\n");
                std::fflush(stdout);
            }
            request->progress(); // polls the helper for the folders it reads
            return outcome.done;
        },
        std::chrono::duration_cast<qv::dispatch::Duration>(kLongestWait));
    if (!finished)
        return 3;
    qv::dispatch::MainLoop::drain();
    if (outcome.result != 0) {
        std::printf("result=%llu\n", (unsigned long long)outcome.result);
        return 0;
    }
    qv::Item* root = outcome.outputs.empty() ? nullptr : outcome.outputs[0].get();
    if (!root)
        return 3;
    // What the source controller does after a scan: each hard-link set
    // counts once, then the sizes are summed again.
    if (outcome.hardLinks) {
        outcome.hardLinks->enumerateTable([](const qv::LinkKey&, qv::FileLinkTableRecord& record, bool&) {
            if (record.primaryItem())
                record.primaryItem()->settleHardlink(qv::LinkType::Primary);
            for (const qv::Ref<qv::Item>& secondary : record.secondaryItems())
                secondary->settleHardlink(qv::LinkType::Secondary);
        });
    }
    auto* directory = static_cast<qv::DirectoryItem*>(root);
    directory->calculateSizeInBytesRecursively();
    if (outRoot) {
        *outRoot = qv::Ref<qv::DirectoryItem>(directory);
        return 0;
    }
    printTree(*root, 0);
    std::printf("total=%llu\n", (unsigned long long)root->sizeInBytes());
    return 0;
}

// The deletion gateway of the application, counting its trips to the main
// thread.
class CountingDeletionGateway final : public qv::FileDeletionAdminHelperGateway {
public:
    explicit CountingDeletionGateway(qv::AdminController& controller) : FileDeletionAdminHelperGateway(controller) {}
    std::atomic<int> acquisitions{0};

protected:
    bool acquireAdminInMainThread(bool* outWasCanceled) override
    {
        ++acquisitions;
        return FileDeletionAdminHelperGateway::acquireAdminInMainThread(outWasCanceled);
    }
};

struct DeletionOutcomeRecorder final : qv::DeletionRequestDelegate {
    bool done = false;
    qv::DeletionOutcome outcome;
    void deletionRequestDidFinish(qv::DeletionRequestProtocol*, const qv::DeletionOutcome& result) override
    {
        done = true;
        outcome = result;
    }
};

int deleteCollected(qv::AdminController& controller, const qv::Ref<qv::DirectoryItem>& root,
                    const std::vector<std::string>& names, const std::string& stopFile, bool asAdmin);

// The item at `relativePath` ("name" or "folder/name") below `root`, or null.
qv::Ref<qv::Item> collectedItem(const qv::Ref<qv::DirectoryItem>& root, const std::string& relativePath)
{
    qv::Ref<qv::Item> item = root;
    for (size_t start = 0; item && start <= relativePath.size();) {
        const size_t slash = std::min(relativePath.find('/', start), relativePath.size());
        const std::string name = relativePath.substr(start, slash - start);
        qv::Ref<qv::Item> found;
        if (item->isDirectory())
            for (const qv::Ref<qv::Item>& child : static_cast<qv::DirectoryItem&>(*item).childItems())
                if (child->name() == name)
                    found = child;
        item = std::move(found);
        start = slash + 1;
    }
    return item;
}

// The application's controller for the helper installed under
// `helperRoot`: an installation it would reinstall says "installer asked"
// and fails.
qv::AdminController::Configuration controllerConfiguration(const std::string& helperRoot)
{
    qv::AdminController::Configuration configuration;
    configuration.paths.root = helperRoot;
    configuration.version = "e2e";
    configuration.isCurrentUserAdmin = [] { return true; };
    configuration.runInstaller = [](const std::vector<std::string>&) {
        std::printf("installer asked\n");
        return 1;
    };
    return configuration;
}

int scanAndDelete(const std::string& helperRoot, const std::string& folder, const std::vector<std::string>& names,
                  const std::string& stopFile = {})
{
    qv::AdminController controller(controllerConfiguration(helperRoot));
    // The source controller holds the helper while it scans as administrator;
    // a deletion to be stopped scans without it, so that its own first
    // acquisition is the one that waits for the consent.
    const bool asAdmin = stopFile.empty();
    if (asAdmin && !controller.incrementClientCount(folder)) {
        const auto& obstacles = controller.lastInstallObstacles();
        std::printf("no helper\nauthorization=%s\ntext=%s\nreinstall=%d\n", outcomeName(obstacles.authorization),
                    qv::AdminController::describeInstallObstacles(obstacles).c_str(),
                    controller.helperNeedsForcedBless() ? 1 : 0);
        return 3;
    }
    qv::Ref<qv::DirectoryItem> root;
    if (const int status = scanWith(std::make_shared<qv::FileScanAdminHelperGateway>(asAdmin, &controller), folder,
                                    false, &root);
        status != 0 || !root)
        return status != 0 ? status : 3;
    qv::PathOnlySource source(folder);
    root->setIsTopmostDirectory(true);
    root->setParentSource(&source);

    // Each group of names is a deletion of its own, one after the other.
    std::vector<std::vector<std::string>> deletions(1);
    for (const std::string& name : names)
        if (name == "then")
            deletions.emplace_back();
        else
            deletions.back().push_back(name);
    for (const auto& deletion : deletions)
        if (const int status = deleteCollected(controller, root, deletion, stopFile, asAdmin); status != 0)
            return status;
    controller.decrementClientCount();
    return 0;
}

int deleteCollected(qv::AdminController& controller, const qv::Ref<qv::DirectoryItem>& root,
                    const std::vector<std::string>& names, const std::string& stopFile, bool asAdmin)
{
    qv::FileDeletionRequest::Parameters parameters;
    parameters.volumePath = "/";
    for (const std::string& name : names)
        if (qv::Ref<qv::Item> item = collectedItem(root, name))
            parameters.inputItems.push_back(std::move(item));
    parameters.supportsPhysicalSize = false;
    auto gateway = std::make_shared<CountingDeletionGateway>(controller);
    parameters.adminHelperGateway = gateway;
    auto request = qv::FileDeletionRequest::create(parameters);
    DeletionOutcomeRecorder recorder;
    request->setDelegate(&recorder);
    // The user's Stop, from outside the main thread, which may be waiting
    // for the helper's consent.
    std::atomic<bool> finishing{false};
    std::thread stopper;
    if (!stopFile.empty())
        stopper = std::thread([&] {
            struct stat status;
            while (!finishing && stat(stopFile.c_str(), &status) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!finishing) {
                std::printf("stopping\n");
                std::fflush(stdout);
                request->stopWithResult(qv::kFileRequestResultStopped);
            }
        });
    request->start();
    const bool finished = qv::dispatch::MainLoop::runUntil(
        [&] {
            request->progress();
            return recorder.done;
        },
        std::chrono::duration_cast<qv::dispatch::Duration>(kLongestWait));
    finishing = true;
    if (stopper.joinable())
        stopper.join();
    if (!finished)
        return 3;
    std::printf("result=%llu acquisitions=%d users=%llu\nfreed=%llu\n", (unsigned long long)recorder.outcome.result,
                gateway->acquisitions.load(), (unsigned long long)controller.clientCount(),
                (unsigned long long)recorder.outcome.deletedBytes);
    for (const qv::Ref<qv::Item>& output : recorder.outcome.outputItems)
        if (output)
            std::printf("survived %s\n", output->name().c_str());
    for (const qv::DeletionSurvivorReason& reason : recorder.outcome.survivorReasons)
        std::printf("reason %s %s\n", qv::DeletionFailureKindName(reason.kind), reason.path.c_str());
    if (!asAdmin)
        std::printf("authorization=%s\n", controller.blessWasCancelled() ? "cancelled" : "not cancelled");
    std::fflush(stdout);
    return 0;
}

int launchRepeatedly(const std::string& helperRoot, const std::string& folder, int count)
{
    qv::AdminController controller(controllerConfiguration(helperRoot));
    std::vector<qv::AdminDeletionItem> items;
    for (int i = 0; i < 3000; ++i)
        items.push_back({folder + "/" + std::string(200, 'n') + "-" + std::to_string(i), uint64_t(i)});
    for (int i = 0; i < count; ++i) {
        const bool launched =
            i % 2 == 0 ? controller.incrementClientCount(folder) : controller.incrementClientCountForDeletion(items);
        if (launched) {
            std::printf("launch %d: served\n", i);
            controller.decrementClientCount();
            continue;
        }
        // The broken link's handler, if any, runs on the main queue.
        qv::dispatch::MainLoop::drain();
        std::printf("launch %d: authorization=%s reinstall=%d\n", i,
                    outcomeName(controller.lastInstallObstacles().authorization),
                    controller.helperNeedsForcedBless() ? 1 : 0);
    }
    std::fflush(stdout);
    return 0;
}

std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool sendNames(qv::AdminHelperProxy& helper, const std::string& folder, const std::string& hex,
               const std::shared_ptr<Outcome>& outcome)
{
    helper.startModelDeletionRequest(
        1, folder, fromHex(hex), false, true, 1.0, 4,
        [outcome](qv::AdminData data, uint64_t count, uint64_t deletedBytes, uint64_t result,
                  std::vector<qv::AdminDeletionFailure>) {
            std::printf("data=%d deleted=%llu result=%llu\n", data ? 1 : 0, (unsigned long long)deletedBytes,
                        (unsigned long long)result);
            std::fflush(stdout);
            outcome->settle(true);
            (void)count;
        });
    return wait(outcome);
}

// The consent to deleting PATH, asked by hand on the socket (no reading
// thread, nothing that an exec or a fork would have to mind).
bool authorizeByHand(int fd, const std::string& path)
{
    qv::MemoryByteWriter arguments;
    qv::adminwire::writeDeletionItems(arguments, {{path, 0}});
    const auto frame = qv::encodeIpcFrame(qv::IpcMessageKind::Call, qv::kAdminConsentToDeletionOperation, 1,
                                          arguments.data());
    if (!qv::writeAll(fd, frame.data(), frame.size()))
        return false;
    qv::IpcFrameDecoder decoder;
    uint8_t chunk[256];
    for (;;) {
        qv::IpcFrame reply;
        std::string error;
        const auto status = decoder.next(reply, &error);
        if (status == qv::IpcDecodeStatus::Malformed)
            return false;
        if (status == qv::IpcDecodeStatus::Complete) {
            qv::MemoryByteReader results(reply.payload.data(), reply.payload.size());
            uint32_t answer = 0;
            return results.readUInt32(answer) && answer == uint32_t(qv::AdminAuthorization::Authorized);
        }
        const ssize_t count = qv::readSome(fd, chunk, sizeof chunk);
        if (count <= 0)
            return false;
        decoder.append(chunk, size_t(count));
    }
}

// The removal through an inherited connection.
int useInherited(int fd, const std::string& path, const std::string& parent)
{
    qv::sealClientProcess();
    auto outcome = std::make_shared<Outcome>();
    auto connection = qv::IpcConnection::create(fd);
    connection->setInterruptionHandler([outcome] { outcome->settle(false); });
    connection->setInvalidationHandler([outcome] { outcome->settle(false); });
    connection->resume();
    qv::AdminHelperProxy helper(connection);
    const bool ok = deleteItem(helper, path, parent, outcome);
    if (!ok)
        std::printf("closed=1\n");
    std::fflush(stdout);
    connection->invalidate();
    return ok ? 0 : 3;
}

int handOver(const char* self, const char* socket, const std::string& kind, const char* path, const char* parent,
             const char* program)
{
    std::string error;
    qv::sealClientProcess();
    const int fd = qv::connectToUnixSocket(socket, &error);
    if (fd < 0)
        return 2;
    if (!authorizeByHand(fd, path)) {
        std::printf("authorization=not given\n");
        return 3;
    }
    if (kind == "self")
        return useInherited(fd, path, parent);
    fcntl(fd, F_SETFD, 0);
    const std::string descriptor = std::to_string(fd);
    if (kind == "exec" && program) {
        execl(program, program, "-", "usefd", descriptor.c_str(), path, parent, nullptr);
        return 2;
    }
    if (kind != "child")
        return 2;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        execl(self, self, "-", "usefd", descriptor.c_str(), path, parent, nullptr);
        _exit(2);
    }
    // This process stays as it was checked while the child uses the socket.
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 2;
    return WEXITSTATUS(status);
}

// What a debugger or a plugin loader would bring in before the connection.
void loadLibraryAsAsked()
{
    if (const char* library = std::getenv("QV_TEST_LOAD")) {
        if (!dlopen(library, RTLD_NOW))
            std::fprintf(stderr, "cannot load %s: %s\n", library, dlerror());
        return;
    }
    const char* source = std::getenv("QV_TEST_LOAD_MEMFD");
    if (!source)
        return;
    const int from = open(source, O_RDONLY | O_CLOEXEC);
    const int memory = int(memfd_create("payload", MFD_CLOEXEC));
    char buffer[65536];
    ssize_t count;
    while (from >= 0 && memory >= 0 && (count = read(from, buffer, sizeof buffer)) > 0)
        if (write(memory, buffer, size_t(count)) != count)
            break;
    const std::string path = "/proc/self/fd/" + std::to_string(memory);
    if (from < 0 || memory < 0 || !dlopen(path.c_str(), RTLD_NOW))
        std::fprintf(stderr, "cannot load %s from memory: %s\n", source, from < 0 || memory < 0 ? "" : dlerror());
    if (from >= 0)
        close(from);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    loadLibraryAsAsked();
    if (std::string(argv[2]) == "usefd" && argc == 6)
        return useInherited(std::atoi(argv[3]), argv[4], argv[5]);
    if (std::string(argv[2]) == "handover" && (argc == 6 || argc == 7))
        return handOver(argv[0], argv[1], argv[3], argv[4], argv[5], argc == 7 ? argv[6] : nullptr);
    const char* socket = argv[1];
    const std::string mode = argv[2];
    if (const char* texts = std::getenv("QV_TEST_TEXTS"))
        if (auto table = qv::TextTable::load(texts, nullptr))
            qv::setTextProvider(std::make_shared<const qv::TextTable>(std::move(*table)));
    // The window's advice without a polkit authority looks at the test's
    // system bus (DBUS_SYSTEM_BUS_ADDRESS) and at no polkitd program: what
    // this machine has installed is none of the test's business.
    qv::setPolkitProbe([] {
        qv::PolkitEnvironment polkit;
        polkit.programPaths.clear();
        return qv::probePolkit(polkit);
    });

    if (mode == "delete" && argc >= 6) {
        const int status = scanAndDelete(argv[3], argv[4], std::vector<std::string>(argv + 5, argv + argc));
        std::fflush(stdout);
        return status;
    }
    if (mode == "deletestop" && argc >= 7) {
        const int status = scanAndDelete(argv[3], argv[4], std::vector<std::string>(argv + 6, argv + argc), argv[5]);
        std::fflush(stdout);
        return status;
    }

    if (mode == "launches" && argc == 6)
        return launchRepeatedly(argv[3], argv[4], std::atoi(argv[5]));

    if (mode == "unsealed") {
        std::string error;
        const int fd = qv::connectToUnixSocket(socket, &error);
        if (fd < 0)
            return 2;
        auto connection = qv::IpcConnection::create(fd);
        connection->resume();
        std::printf("authorization=%s\n", outcomeName(qv::AdminAuthorizationRequest(connection).run()));
        connection->invalidate();
        return 3;
    }
    if (mode == "malformed") {
        std::string error;
        qv::sealClientProcess();
        const int fd = qv::connectToUnixSocket(socket, &error);
        if (fd < 0)
            return 2;
        // A frame with the wrong magic, then wait for the helper to hang up.
        auto frame = qv::encodeIpcFrame(qv::IpcMessageKind::Call, 13, 1, {1, 2, 3});
        frame[0] ^= 0xFF;
        qv::writeAll(fd, frame.data(), frame.size());
        char byte;
        const ssize_t got = read(fd, &byte, 1);
        // Unread bytes at the helper's end turn its close into a reset.
        const bool closed = got == 0 || (got < 0 && errno == ECONNRESET);
        std::printf("closed=%d\n", closed ? 1 : 0);
        close(fd);
        return closed ? 0 : 3;
    }

    if (mode == "consent" && argc >= 4) {
        std::vector<qv::AdminDeletionItem> items;
        for (int i = 3; i < argc; ++i)
            items.push_back({argv[i], 0});
        std::string error;
        auto connection = qv::IpcConnection::connect(socket, &error);
        if (!connection) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        connection->resume();
        const auto outcome =
            qv::AdminAuthorizationRequest(connection, qv::AdminConsentQuestion::deletion(items)).run();
        std::printf("authorization=%s\n", outcomeName(outcome));
        connection->invalidate();
        return 0;
    }

    // Each operation has its own outcome; the end of the connection settles
    // whichever is awaited.
    auto first = std::make_shared<Outcome>();
    auto second = std::make_shared<Outcome>();
    auto third = std::make_shared<Outcome>();
    std::string error;
    auto connection = qv::IpcConnection::connect(socket, &error);
    if (!connection) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    auto ended = [first, second, third] {
        first->settle(false);
        second->settle(false);
        third->settle(false);
    };
    connection->setInterruptionHandler(ended);
    connection->setInvalidationHandler(ended);
    connection->resume();
    // What the modes that read have the administrator consent to scanning:
    // the helper answers only at or below it.
    std::string scanned;
    if ((mode == "scan" && argc == 4) || (mode == "scanhold" && argc == 5))
        scanned = qv::LinkFreeFolderPath(argv[3]);
    else if ((mode == "linkcount" && argc == 4) || (mode == "session" && argc == 6))
        scanned = argv[3];
    else if (mode == "ask" && argc == 6 && std::string(argv[3]) != "-")
        scanned = argv[3];
    if (const auto outcome = qv::AdminAuthorizationRequest(connection, qv::AdminConsentQuestion::scan(scanned)).run();
        outcome != qv::AdminAuthorizationOutcome::Authorized) {
        std::printf("authorization=%s\n", outcomeName(outcome));
        return 3;
    }
    auto proxy = std::make_shared<qv::AdminHelperProxy>(connection);
    qv::AdminHelperProxy& helper = *proxy;
    // What the modes that delete have the administrator consent to.
    std::string consented;
    if (mode == "ask" && argc == 6 && std::string(argv[4]) != "-")
        consented = argv[4];
    else if (mode == "names" && argc == 5)
        consented = argv[3];
    else if (mode == "remove" && argc == 5)
        consented = argv[3];
    else if (mode == "session" && argc == 6)
        consented = argv[4];
    else if (mode == "outside" && argc == 6)
        consented = argv[3];
    if (!consented.empty()) {
        const auto outcome =
            qv::AdminAuthorizationRequest(connection, qv::AdminConsentQuestion::deletion({{consented, 0}}), false).run();
        if (outcome != qv::AdminAuthorizationOutcome::Authorized) {
            std::printf("authorization=%s\n", outcomeName(outcome));
            return 3;
        }
    }

    if (mode == "scan" && argc == 4) {
        const int status = scan(connection, proxy, argv[3], false);
        connection->invalidate();
        return status;
    }
    if (mode == "scanhold" && argc == 5) {
        if (!linkCount(helper, argv[3], first))
            return 3;
        std::printf("ready\n");
        std::fflush(stdout);
        struct stat status;
        while (stat(argv[4], &status) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int code = scan(connection, proxy, argv[3], true);
        connection->invalidate();
        return code;
    }

    bool ok = false;
    if (mode == "linkcount" && argc == 4) {
        ok = linkCount(helper, argv[3], first);
    } else if (mode == "names" && argc == 5) {
        ok = sendNames(helper, argv[3], argv[4], first);
    } else if (mode == "remove" && argc == 5) {
        ok = deleteItem(helper, argv[3], argv[4], first);
    } else if (mode == "outside" && argc == 6) {
        ok = deleteItem(helper, argv[4], argv[5], first);
    } else if (mode == "session" && argc == 6) {
        ok = linkCount(helper, argv[3], first) && deleteItem(helper, argv[4], argv[5], second);
    } else if (mode == "ask" && argc == 6) {
        ok = scanOnce(helper, argv[5], first) && linkCount(helper, argv[5], second)
            && cloneCount(helper, argv[5], third);
    } else {
        return 2;
    }
    connection->invalidate();
    if (!ok)
        std::printf("closed=1\n");
    return ok ? 0 : 3;
}
