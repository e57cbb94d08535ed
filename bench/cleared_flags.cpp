// What root's record of cleared flags costs a deletion by single removals
// in a locked folder: each removal of operation 4 (AdminHelper's
// deleteItemAtPath, run inline) unlocks the folder, removes the entry and
// locks the folder again, and with the record each unlock is also written
// down and struck. Prints both times and their ratio.
//
//   build/bench/bench_cleared_flags [--files N] [--rounds R] [DIR]
//
// Each round removes N files (default 20000) from a folder without a
// record, then from another with one (the order swapped every other round,
// R rounds, default 3). The folders are made under DIR (default: $TMPDIR or
// /tmp), which must keep locking flags (not tmpfs); it needs root.

#include "bench/BenchFigures.h"
#include "helper/AdminHelper.h"
#include "platform/fs/ClearedFlagsRecord.h"
#include "platform/fs/ClearedLock.h"
#include "platform/fs/DirectoryReader.h"
#include "platform/fs/FileAttributes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace qv;

bool makeLockedFolder(const std::string& folder, uint64_t files)
{
    if (mkdir(folder.c_str(), 0755) != 0)
        return false;
    for (uint64_t i = 0; i < files; ++i) {
        const std::string file = folder + "/file-" + std::to_string(i);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        close(fd);
    }
    return fs::setFileFlags(folder.c_str(), fs::kFileFlagImmutable) == 0;
}

// Removes every file of `folder` one at a time, each a sample; the count
// refused in `failed`. The seconds it took in all.
double removeOneByOne(const std::string& folder, uint64_t files, std::vector<bench::Sample>* samples,
                      uint64_t* failed)
{
    auto helper = std::make_shared<AdminHelper>([](std::function<void()> work) { work(); });
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < files; ++i) {
        const std::string path = folder + "/file-" + std::to_string(i);
        samples->push_back(bench::sampleOf([&] {
            helper->deleteItemAtPath(path, folder, false, false, {}, {},
                                     [failed](int error, bool) { *failed += error != 0; });
        }));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t files = 20000;
    int rounds = 3;
    const char* base = std::getenv("TMPDIR");
    std::string dir = base && *base ? base : "/tmp";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--files") && i + 1 < argc)
            files = std::max<uint64_t>(1, std::strtoull(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            dir = argv[i];
    }
    std::string pattern = dir + "/qv-bench-cleared-flags-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = pattern;
    chmod(work.c_str(), 0755);
    const std::string probe = work + "/probe";
    mkdir(probe.c_str(), 0755);
    const bool canLock = fs::setFileFlags(probe.c_str(), fs::kFileFlagImmutable) == 0;
    fs::setFileFlags(probe.c_str(), 0);
    rmdir(probe.c_str());
    if (!canLock) {
        rmdir(work.c_str());
        std::printf("skipped: locking a folder needs root and a file system that keeps the flags (%s does not)\n",
                    dir.c_str());
        return 0;
    }
    std::string reason;
    std::shared_ptr<fs::ClearedFlagsRecord> record =
        fs::ClearedFlagsRecord::open(work + "/record/cleared-flags", &reason);
    if (!record) {
        std::fprintf(stderr, "cannot open the record: %s\n", reason.c_str());
        return 1;
    }

    bench::printLoadAverage();
    std::printf("%llu single removals in an immutable folder, each unlocking and locking it again\n",
                (unsigned long long)files);
    std::vector<double> without, with;
    std::vector<bench::Sample> withoutSamples, withSamples;
    uint64_t failed = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool recorded = (pass == 1) != (round % 2 == 1);
            const std::string folder = work + "/round-" + std::to_string(round) + (recorded ? "-with" : "-without");
            if (!makeLockedFolder(folder, files)) {
                std::fprintf(stderr, "cannot make %s\n", folder.c_str());
                return 1;
            }
            sync();
            if (recorded)
                fs::ClearedLock::setRecord(record);
            else
                fs::ClearedLock::clearWithoutRecord();
            const double seconds = removeOneByOne(folder, files, recorded ? &withSamples : &withoutSamples, &failed);
            (recorded ? with : without).push_back(seconds);
            std::printf("  round %d  %-16s %8.3f s  %7.2f us a removal\n", round + 1,
                        recorded ? "with the record" : "without", seconds, seconds * 1e6 / double(files));
            fs::setFileFlags(folder.c_str(), 0);
            rmdir(folder.c_str());
        }
    }
    fs::ClearedLock::clearWithoutRecord();
    struct stat status;
    const long long recordSize = stat(record->path().c_str(), &status) == 0 ? (long long)status.st_size : -1;
    record.reset();
    std::system(("rm -rf '" + work + "'").c_str());

    std::printf("each removal:\n");
    bench::printTiming("without the record", bench::timingOf(withoutSamples));
    bench::printTiming("with the record", bench::timingOf(withSamples));
    std::sort(without.begin(), without.end());
    std::sort(with.begin(), with.end());
    const double plain = without[without.size() / 2], recorded = with[with.size() / 2];
    std::printf("median without the record %8.3f s  %7.2f us a removal\n", plain, plain * 1e6 / double(files));
    std::printf("median with the record    %8.3f s  %7.2f us a removal\n", recorded,
                recorded * 1e6 / double(files));
    std::printf("ratio %.3f  (%+.2f us a removal); record left %lld bytes; refused removals %llu\n",
                recorded / plain, (recorded - plain) * 1e6 / double(files), recordSize,
                (unsigned long long)failed);
    return failed == 0 ? 0 : 1;
}
