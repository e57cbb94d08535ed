// Writes the seed corpus of a fuzz target from the trees of the test fixtures:
//   fuzz_seed_corpus item_stream DIRECTORY   each form, prefixed with the
//                                            byte that picks it in the fuzzer
//   fuzz_seed_corpus zip_stream DIRECTORY    the full form, zlib-compressed
//   fuzz_seed_corpus ipc_frame DIRECTORY     one call of each helper operation
//   fuzz_seed_corpus helper_reply DIRECTORY  the replies the application reads

#include "engine/admin/AdminHelperProxy.h"
#include "engine/admin/AdminHelperWire.h"
#include "engine/admin/IpcConnection.h"
#include "engine/deletion/ScannedNamesStream.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/streams/MemoryByteWriter.h"
#include "engine/streams/ZipByteWriter.h"
#include "engine/tests/support/ItemStreamFixtures.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Writes one seed per file, most of them as a selector byte followed by the stream, the layout the
// fuzzers split apart again. The target name given to main decides the source: ipc_frame captures
// what a real proxy sends over a socket pair, helper_reply writes reply payloads field by field,
// and item_stream and zip_stream serialize the same three trees. The zip seeds bypass writeSeed
// and carry no selector, since their fuzzer takes the whole input as the compressed file. The
// directory must exist beforehand, and files of the same names are overwritten.
void writeSeed(const std::string& directory, const std::string& name, uint8_t form, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
    out.put(char(form));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The rich tree's names with what a scan knew of each, as a deletion sends them.
qv::AdminData richScannedNames()
{
    return qv::WriteScannedNamesStream(*qv::fixtures::makeRichTree());
}

// The frames the application's proxy sends for each operation, as the helper
// receives them; the prefix byte makes them arrive in pieces of 7 bytes.
int writeIpcFrameSeeds(const std::string& directory)
{
    using namespace qv;
    using Call = std::function<void(AdminHelperProxy&)>;
    // Built as a chain, with "library" below "system", so that the scan seed carries nested nodes.
    // The scan call captures it by reference, so it has to outlive the loop below.
    auto links = FirmLinkNodeCreate();
    FirmLinkNodeAddChild(FirmLinkNodeAddChild(links, "system"), "library");
    // Each name becomes a file name and so must be unique. The reply handlers are left empty
    // because only the sending half runs: nobody answers these calls.
    const std::vector<std::pair<std::string, Call>> calls{
        {"scan", [&](AdminHelperProxy& p) { p.startScanRequest(1, "/root/a", links, 48, true, false, 0.5, {}); }},
        {"stop-scan", [](AdminHelperProxy& p) { p.stopScanRequest(1); }},
        {"progress", [](AdminHelperProxy& p) { p.getProgressOfScanRequests({1, 2, 3}, {}); }},
        {"delete", [](AdminHelperProxy& p) {
             // The entry's identity comes first, then its folder's. They differ in the first
             // number and in both flags, so the two can be told apart in the encoded bytes.
             p.deleteItemAtPath("/root/a/f", std::string("/root/a"), false, true, {12, 1'700'000'000'000'000'000, false, true},
                                {2, 1'700'000'000'000'000'000, true, false}, {});
         }},
        {"model", [](AdminHelperProxy& p) {
             p.startModelDeletionRequest(2, "/root", richScannedNames(), false, true, 1.0, 8, {});
         }},
        {"scan-deletion", [](AdminHelperProxy& p) { p.startScanDeletionRequest(3, "/root/d", nullptr, std::nullopt, true, true, 1, 4, {}); }},
        {"scan-deletion-names", [](AdminHelperProxy& p) {
             // Same operation as the seed before, but with the names present, so that both states
             // of the optional data are in the corpus.
             p.startScanDeletionRequest(4, "/root/d", nullptr, richScannedNames(), true, true, 1, 4, {});
         }},
        {"preview", [](AdminHelperProxy& p) { p.previewItemAtPath("/root/p", AdminRect{1, 2, 3, 4}, {}); }},
        {"order-front", [](AdminHelperProxy& p) { p.orderFrontPreviewPanel(); }},
        {"links", [](AdminHelperProxy& p) { p.getHardLinkCountAtPath("/root/h", {}); }},
        {"package", [](AdminHelperProxy& p) { p.isPackageAtPath("/root/pkg", {}); }},
    };
    for (const auto& [name, call] : calls) {
        // A fresh pair and proxy for each call keep the bytes of one operation out of the next
        // one's file.
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return 1;
        auto connection = IpcConnection::create(fds[0]);
        AdminHelperProxy proxy(connection);
        call(proxy);
        // Ends the stream after the bytes already sent. The connection is still open at this
        // point, so without this the read loop below would wait forever once it had drained them.
        shutdown(fds[0], SHUT_WR);
        std::vector<uint8_t> bytes;
        uint8_t buffer[65536];
        ssize_t count;
        // A stream socket may hand over a frame in several parts, so the parts are gathered until
        // read returns 0 at the end of the stream, or an error.
        while ((count = read(fds[1], buffer, sizeof buffer)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + count);
        // Only this end is closed here; the other one was handed to the connection.
        close(fds[1]);
        writeSeed(directory, name, 6, bytes);
    }
    std::printf("%zu seeds in %s\n", calls.size(), directory.c_str());
    return 0;
}

// Replies as the helper writes them, each behind the byte that picks its
// call in the reply fuzzer: a scan with the rich tree, progress, a scan
// deletion with a tree of survivors, a model deletion with deleted flags.
int writeHelperReplySeeds(const std::string& directory)
{
    using namespace qv;
    const Ref<Item> rich = fixtures::makeRichTree();
    // Each body has to write its fields in the order in which the reply is read, since the payload
    // holds nothing but what the body puts there.
    const auto write = [&](const std::string& name, uint8_t which, const std::function<void(MemoryByteWriter&)>& body) {
        MemoryByteWriter payload;
        body(payload);
        writeSeed(directory, name, which, payload.takeData());
    };
    write("scan", 0, [&](MemoryByteWriter& w) {
        // The fields follow the arguments of the helper's scan reply: the tree, then the progress
        // count, here 42, then the result, here 0.
        adminwire::writeData(w, writeItemStreamFull(*rich));
        w.writeUInt64(42);
        w.writeUInt64(0);
    });
    write("scan-no-tree", 0, [](MemoryByteWriter& w) {
        // The failing counterpart: no tree, a count of 0 and a nonzero result of 3.
        adminwire::writeData(w, std::nullopt);
        w.writeUInt64(0);
        w.writeUInt64(3);
    });
    write("progress", 1, [](MemoryByteWriter& w) {
        // Two counts and two fractions, paired by position, then the single time of the latest
        // activity, as the helper's progress reply orders them.
        adminwire::writeIdentifiers(w, {10, 20});
        adminwire::writeDoubles(w, {0.25, 0.5});
        adminwire::writeDouble(w, 1234.5);
    });
    write("scan-deletion", 2, [&](MemoryByteWriter& w) {
        adminwire::writeData(w, writeItemStreamFull(*rich));
        // After the tree come the progress count 7, the deleted bytes 4096 and the result 0. The
        // failures come last and can be filled although the result is 0.
        w.writeUInt64(7);
        w.writeUInt64(4096);
        w.writeUInt64(0);
        adminwire::writeFailures(w, {{4, "a/b", "no longer the item the scan found, left alone"}, {3, "", "a mount point stays"}});
    });
    write("model-deletion", 3, [](MemoryByteWriter& w) {
        // One byte per flag, where nonzero means deleted: of the three, only the middle one is.
        adminwire::writeData(w, std::vector<uint8_t>{0, 1, 0});
        w.writeUInt64(2);
        w.writeUInt64(100);
        w.writeUInt64(0);
        adminwire::writeFailures(w, {});
    });
    std::printf("5 seeds in %s\n", directory.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace qv;
    // These two targets return before the trees are built, as they make their own data.
    if (argc == 3 && std::string(argv[1]) == "ipc_frame")
        return writeIpcFrameSeeds(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "helper_reply")
        return writeHelperReplySeeds(argv[2]);
    const std::string target = argc == 3 ? argv[1] : "";
    if (target != "item_stream" && target != "zip_stream") {
        std::fprintf(stderr, "usage: %s item_stream|zip_stream|ipc_frame|helper_reply DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[2];
    std::vector<std::pair<std::string, Ref<Item>>> trees;
    trees.emplace_back("rich", fixtures::makeRichTree());
    Ref<DirectoryItem> empty = makeRef<DirectoryItem>();
    empty->setName("a");
    trees.emplace_back("empty-folder", empty);
    Ref<DirectoryItem> small = makeRef<DirectoryItem>();
    // The file in the root and the one in the subfolder get the same link numbers and are both
    // unsettled, so the table form of the item stream fuzzer has a pair across two folders to
    // settle.
    fixtures::addFile(*small, "f", 1)->setHardlink(LinkType::Unsettled, 1, 2);
    fixtures::addFile(*fixtures::addDirectory(*small, "d"), "g", 2)->setHardlink(LinkType::Unsettled, 1, 2);
    trees.emplace_back("linked-pair", small);

    if (target == "zip_stream") {
        for (const auto& [name, tree] : trees) {
            const std::string path = directory + "/" + name + ".z";
            ZipByteWriter writer;
            // The steps run in this order and stop at the first that fails. A failure ends the
            // whole run with 1, leaving the files of earlier trees in place.
            if (!writer.prepareWritingToFile(path.c_str()) || !serializeFull(*tree, writer) || !writer.finalizeWriting()) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
        std::printf("%zu seeds in %s\n", trees.size(), directory.c_str());
        return 0;
    }
    size_t seeds = 0;
    for (const auto& [name, tree] : trees) {
        // Four forms suit any item and the fifth needs a folder. All three trees are folders, so
        // the total printed is 15.
        seeds += 4;
        writeSeed(directory, name + ".full", 0, writeItemStreamFull(*tree));
        // The same bytes as the seed before; only the selector differs, which sends them through
        // the link tables.
        writeSeed(directory, name + ".tables", 1, writeItemStreamFull(*tree));
        writeSeed(directory, name + ".names", 2, writeItemStreamOnlyNames(*tree));
        std::vector<uint8_t> namesAndFlags = writeItemStreamOnlyNames(*tree);
        const std::vector<uint8_t> flags = writeItemStreamOnlyIsDeletedFlags(*tree);
        // The flags follow the names with no separator: the fuzzer finds where they start from the
        // position its reader has reached after the names.
        namesAndFlags.insert(namesAndFlags.end(), flags.begin(), flags.end());
        writeSeed(directory, name + ".flags", 3, namesAndFlags);
        // The static_cast below checks nothing itself, so this test has to come first.
        if (tree->isDirectory()) {
            writeSeed(directory, name + ".scanned", 4, WriteScannedNamesStream(static_cast<const DirectoryItem&>(*tree)));
            ++seeds;
        }
    }
    std::printf("%zu seeds in %s\n", seeds, directory.c_str());
    return 0;
}
