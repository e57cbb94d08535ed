// Feeds arbitrary bytes to the item stream readers, as a hostile or broken
// peer would. The first byte picks the form:
//   0 full form, read bare, then written again: the bytes must come back
//   1 full form into link tables, with sizes, then the tables settled
//   2 names-only form, read and written again: the bytes must come back
//   3 a names-only tree followed by deleted flags for it
//   4 the names a deletion sends the helper, with what the scan knew of each:
//     read, written and read again: the second writing is the first
// Any crash, sanitizer report or assertion is a finding; a rejected stream
// is the expected answer to most inputs.

#include "engine/deletion/ScannedNamesStream.h"
#include "engine/items/AscendentDirectoryStack.h"
#include "engine/links/FileLinkTable.h"
#include "engine/streams/ItemSerialization.h"
#include "engine/streams/MemoryByteReader.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void requireSameBytes(const std::vector<uint8_t>& written, const uint8_t* data, size_t size)
{
    if (written.size() != size || std::memcmp(written.data(), data, size) != 0)
        std::abort(); // a tree that was read must write back as the bytes it came from
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qv;
    if (size < 1)
        return 0;
    const uint8_t form = data[0] % 5;
    ++data;
    --size;
    std::string error;
    switch (form) {
    case 0: {
        if (Ref<Item> root = readItemStreamFull(data, size, {}, &error))
            requireSameBytes(writeItemStreamFull(*root), data, size);
        else if (error.empty())
            std::abort(); // every failure says why
        break;
    }
    case 1: {
        FileHardLinkTable hardLinks;
        FileCloneTable clones;
        std::vector<Ref<DirectoryItem>> restricted;
        ItemStreamFullOptions options{"/base", &hardLinks, &clones, true, &restricted};
        Ref<Item> root = readItemStreamFull(data, size, options, &error);
        if (!root) {
            if (!hardLinks.isEmpty() || !clones.isEmpty() || !restricted.empty())
                std::abort(); // a failed stream leaves nothing behind
            break;
        }
        AscendentDirectoryStack modified;
        hardLinks.setModelFlags(modified);
        clones.setModelFlags(modified);
        modified.sortAndReset();
        for (const auto& directory : modified.directories())
            directory->calculateSizeInBytes();
        (void)root->sizeInBytes();
        hardLinks.getLog("fuzz");
        hardLinks.pruneDeletedItems();
        break;
    }
    case 2: {
        if (Ref<Item> root = readItemStreamOnlyNames(data, size, &error))
            requireSameBytes(writeItemStreamOnlyNames(*root), data, size);
        break;
    }
    case 3: {
        MemoryByteReader reader(data, size);
        Ref<Item> root = deserializeOnlyNames(reader, &error);
        if (!root)
            break;
        const uint64_t used = reader.position();
        if (readItemStreamOnlyIsDeletedFlags(*root, data + used, size - used, &error)) {
            // Any byte but 0 reads as deleted and writes back as 1.
            std::vector<uint8_t> normalised(data + used, data + size);
            for (uint8_t& flag : normalised)
                flag = flag != 0;
            requireSameBytes(writeItemStreamOnlyIsDeletedFlags(*root), normalised.data(), normalised.size());
        }
        break;
    }
    case 4: {
        ItemStreamLimits limits;
        limits.maxNameLength = 255;
        if (Ref<DirectoryItem> root = ReadScannedNamesStream(data, size, limits, &error)) {
            const std::vector<uint8_t> first = WriteScannedNamesStream(*root);
            Ref<DirectoryItem> again = ReadScannedNamesStream(first.data(), first.size(), limits, &error);
            if (!again)
                std::abort(); // what was written must read
            requireSameBytes(WriteScannedNamesStream(*again), first.data(), first.size());
        } else if (error.empty()) {
            std::abort();
        }
        break;
    }
    }
    return 0;
}
