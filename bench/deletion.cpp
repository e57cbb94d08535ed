// Deletes a generated tree with the real FileDeletionRequest and, beside it,
// an identical tree with `rm -rf`, and prints files per second for both.
//
//   build/bench/bench_deletion [--files N] [--per-folder K] [--threads T] [--rm-first] [DIR]
//
// The trees are made under DIR (default: $TMPDIR or /tmp): N files (default
// 100000) of 1 byte, K per folder (default 100), folders two levels deep. The
// item tree the deletion starts from is built before the clock starts, as a
// finished scan would hand it over; the time is from start() to the report.
// Each tree is made and synced just before its own deletion; --rm-first runs
// `rm -rf` before ours, to see what the order of the two does on a busy disk.

#include "engine/items/DirectoryItem.h"
#include "engine/items/PathOnlySource.h"
#include "engine/deletion/FileDeletionRequest.h"
#include "engine/items/FileItem.h"
#include "engine/items/ParentSource.h"
#include "engine/scan/SnapshotProvider.h"
#include "platform/dispatch/MainLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qv;

using PathSource = PathOnlySource;

void makeTree(const std::string& root, uint64_t files, uint64_t perFolder)
{
    mkdir(root.c_str(), 0755);
    const uint64_t folders = (files + perFolder - 1) / perFolder;
    uint64_t made = 0;
    for (uint64_t f = 0; f < folders; ++f) {
        const std::string outer = root + "/g" + std::to_string(f / 32);
        mkdir(outer.c_str(), 0755);
        const std::string folder = outer + "/d" + std::to_string(f);
        mkdir(folder.c_str(), 0755);
        for (uint64_t i = 0; i < perFolder && made < files; ++i, ++made) {
            const std::string file = folder + "/file-" + std::to_string(i) + ".dat";
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                std::perror(file.c_str());
                std::exit(1);
            }
            if (write(fd, "x", 1) != 1)
                std::exit(1);
            close(fd);
        }
    }
}

Ref<Item> model(const std::string& path, const std::string& name)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return nullptr;
    if (!S_ISDIR(st.st_mode)) {
        // As the scan makes it, with its file ID.
        Ref<FileItem> file = FileItem::makeScanned(name, st.st_ino);
        file->setSizeInBytes(uint64_t(st.st_size));
        return file;
    }
    Ref<DirectoryItem> folder = makeRef<DirectoryItem>();
    folder->setName(name);
    folder->setFileID(st.st_ino);
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string child = entry->d_name;
            if (child != "." && child != "..")
                if (Ref<Item> item = model(path + "/" + child, child))
                    folder->addObjectToChildItems(std::move(item));
        }
        closedir(dir);
    }
    folder->calculateSizeInBytes();
    return folder;
}

struct Outcome final : DeletionRequestDelegate {
    bool done = false;
    DeletionOutcome outcome;
    std::chrono::steady_clock::time_point end;
    void deletionRequestDidFinish(DeletionRequestProtocol*, const DeletionOutcome& result) override
    {
        end = std::chrono::steady_clock::now();
        outcome = result;
        done = true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    uint64_t files = 100000;
    uint64_t perFolder = 100;
    uint64_t threads = 8;
    bool rmFirst = false;
    const char* base = std::getenv("TMPDIR");
    std::string dir = base && *base ? base : "/tmp";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--files") && i + 1 < argc)
            files = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--per-folder") && i + 1 < argc)
            perFolder = std::max<uint64_t>(1, std::strtoull(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--rm-first"))
            rmFirst = true;
        else
            dir = argv[i];
    }
    std::string pattern = dir + "/qv-bench-deletion-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = pattern;

    // `rm -rf` on an identical tree, timed from the command's start to its exit.
    const std::string theirs = work + "/rm";
    double rmSeconds = 0.0;
    int status = -1;
    auto runRm = [&] {
        makeTree(theirs, files, perFolder);
        sync();
        const auto rmStart = std::chrono::steady_clock::now();
        status = RunCommandWithArguments({"rm", "-rf", "--", theirs});
        rmSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - rmStart).count();
    };
    if (rmFirst)
        runRm();

    // Our deletion.
    const std::string ours = work + "/ours";
    makeTree(ours, files, perFolder);
    sync();
    PathSource source(work);
    Ref<DirectoryItem> top = makeRef<DirectoryItem>();
    top->setName(work);
    top->setIsTopmostDirectory(true);
    top->setParentSource(&source);
    Ref<Item> collected = model(ours, "ours");
    top->addObjectToChildItems(collected);

    FileDeletionRequest::Parameters parameters;
    parameters.volumePath = work;
    parameters.inputItems = {collected};
    parameters.maxConcurrentTaskCount = threads;
    parameters.supportsPhysicalSize = false;
    auto request = FileDeletionRequest::create(parameters);
    Outcome outcome;
    request->setDelegate(&outcome);
    const auto start = std::chrono::steady_clock::now();
    request->start();
    dispatch::MainLoop::runUntil([&] { return outcome.done; }, std::chrono::hours(1));
    const double oursSeconds = std::chrono::duration<double>(outcome.end - start).count();
    struct stat st;
    const bool oursGone = lstat(ours.c_str(), &st) != 0;

    if (!rmFirst)
        runRm();
    rmdir(work.c_str());

    std::printf("files %llu in %llu folders of %llu, %llu branches\n", (unsigned long long)files,
                (unsigned long long)((files + perFolder - 1) / perFolder), (unsigned long long)perFolder,
                (unsigned long long)threads);
    std::printf("FileDeletionRequest  %8.3f s  %10.0f files/s  result %llu  removed %s  bytes %llu\n", oursSeconds,
                double(files) / oursSeconds, (unsigned long long)outcome.outcome.result, oursGone ? "yes" : "NO",
                (unsigned long long)outcome.outcome.deletedBytes);
    std::printf("rm -rf               %8.3f s  %10.0f files/s  exit %d\n", rmSeconds, double(files) / rmSeconds,
                status);
    return oursGone && status == 0 ? 0 : 1;
}
