#pragma once
// What the chart benchmarks share: timing with median, best and worst, and
// the two million-item trees (a random tree of nested folders and one folder
// of files) with a colour scheme for them.

#include "chart/NormalColorScheme.h"
#include "engine/items/DirectoryItem.h"
#include "engine/items/FileItem.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace qv::bench {

inline double millisecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
    double median;
    double best;
    double worst;
};

inline Figures measure(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(millisecondsOf(work));
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

inline void print(const char* what, const Figures& f)
{
    std::printf("  %-44s median %8.3f ms   best %8.3f   worst %8.3f\n", what, f.median, f.best, f.worst);
}

// Breadth first until the budget is spent: every folder gets 0 to 40 files
// and, above depth 14, 0 to 7 subfolders (most get few).
inline Ref<DirectoryItem> randomTree(long items, unsigned seed, long& directories)
{
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> fileCount(0, 40);
    std::geometric_distribution<int> folderCount(0.45);
    std::uniform_real_distribution<double> logSize(0.0, std::log(4e9));

    auto root = makeRef<DirectoryItem>();
    root->setName("root");
    root->setIsTopmostDirectory(true);
    struct Pending {
        DirectoryItem* directory;
        int depth;
    };
    std::deque<Pending> queue{{root.get(), 0}};
    long made = 1;
    directories = 1;
    while (!queue.empty() && made < items) {
        const Pending pending = queue.front();
        queue.pop_front();
        const int files = fileCount(random);
        for (int i = 0; i < files && made < items; ++i, ++made) {
            auto file = makeRef<FileItem>();
            file->setName("f" + std::to_string(i));
            file->setSizeInBytes(uint64_t(std::exp(logSize(random))));
            pending.directory->addObjectToChildItems(file);
        }
        const int folders = pending.depth < 14 ? std::min(7, folderCount(random) + (pending.depth < 3 ? 3 : 0)) : 0;
        for (int i = 0; i < folders && made < items; ++i, ++made, ++directories) {
            auto folder = makeRef<DirectoryItem>();
            folder->setName("d" + std::to_string(i));
            pending.directory->addObjectToChildItems(folder);
            queue.push_back({folder.get(), pending.depth + 1});
        }
        if (queue.empty() && made < items)
            queue.push_back({root.get(), 0}); // keep filling until the budget is spent
    }
    root->calculateSizeInBytesRecursively();
    root->sortChildItemsBySizeRecursively();
    return root;
}

inline Ref<DirectoryItem> flatTree(long items)
{
    auto root = makeRef<DirectoryItem>();
    root->setName("flat");
    root->setIsTopmostDirectory(true);
    root->addChildItemsCapacity(size_t(items));
    std::mt19937_64 random(7);
    std::uniform_int_distribution<uint64_t> size(1, 1 << 20);
    for (long i = 0; i < items; ++i) {
        auto file = makeRef<FileItem>();
        file->setName("f" + std::to_string(i));
        file->setSizeInBytes(size(random));
        root->addObjectToChildItems(file);
    }
    root->calculateSizeInBytesRecursively();
    root->sortChildItemsBySizeRecursively();
    return root;
}

// The folder of a million files placed under a parent beside a few sibling
// folders, so that drilling into it and bubbling out of it are real steps.
// `outFolder` receives that folder.
inline Ref<DirectoryItem> flatTreeWithSiblings(long items, DirectoryItem** outFolder)
{
    auto root = makeRef<DirectoryItem>();
    root->setName("parent");
    root->setIsTopmostDirectory(true);
    Ref<DirectoryItem> flat = flatTree(items);
    flat->setIsTopmostDirectory(false);
    *outFolder = flat.get();
    root->addObjectToChildItems(flat);
    std::mt19937_64 random(11);
    std::uniform_int_distribution<uint64_t> size(1, uint64_t(1) << 30);
    for (int i = 0; i < 4; ++i) {
        auto sibling = makeRef<DirectoryItem>();
        sibling->setName("sibling" + std::to_string(i));
        for (int j = 0; j < 50; ++j) {
            auto file = makeRef<FileItem>();
            file->setName("s" + std::to_string(j));
            file->setSizeInBytes(size(random));
            sibling->addObjectToChildItems(file);
        }
        root->addObjectToChildItems(sibling);
    }
    root->calculateSizeInBytesRecursively();
    root->sortChildItemsBySizeRecursively();
    return root;
}

// The three trees one after another, each let go before the next is built:
// `run` gets a title, the tree and the folder to drill into (or null).
inline void forEachTree(long items, unsigned seed,
                        const std::function<void(const char*, const Ref<DirectoryItem>&, DirectoryItem*)>& run)
{
    {
        long directories = 0;
        const Ref<DirectoryItem> tree = randomTree(items, seed, directories);
        std::printf("(random tree: %ld folders)\n", directories);
        run("Random tree", tree, nullptr);
    }
    run("One folder of files", flatTree(items), nullptr);
    DirectoryItem* flat = nullptr;
    const Ref<DirectoryItem> parent = flatTreeWithSiblings(items, &flat);
    run("The folder of files under a parent with siblings", parent, flat);
}

inline NormalColorScheme makeScheme()
{
    NormalColorScheme scheme;
    scheme.setDefaultFreeSpaceColor(RGBAMake(230, 230, 230));
    scheme.setDefaultFileColor(RGBAMake(180, 180, 180));
    scheme.setDefaultSmallerItemsAlpha(0.2);
    return scheme;
}

// Every directory below `directory`, depth first.
inline void collectDirectories(DirectoryItem* directory, std::vector<DirectoryItem*>& out)
{
    for (const Ref<Item>& child : directory->childItems())
        if (child->isDirectory()) {
            out.push_back(static_cast<DirectoryItem*>(child.get()));
            collectDirectories(static_cast<DirectoryItem*>(child.get()), out);
        }
}

} // namespace qv::bench
