// Writes the seed corpus of a fuzz target: the streams of the test fixtures,
// each prefixed with the byte that picks the form in the fuzzer.
//   fuzz_seed_corpus item_stream DIRECTORY

#include "engine/ItemSerialization.h"
#include "engine/tests/support/ItemStreamFixtures.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

void writeSeed(const std::string& directory, const std::string& name, uint8_t form, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
    out.put(char(form));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    using namespace qv;
    if (argc != 3 || std::string(argv[1]) != "item_stream") {
        std::fprintf(stderr, "usage: %s item_stream DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[2];
    std::vector<std::pair<std::string, Ref<Item>>> trees;
    trees.emplace_back("rich", fixtures::makeRichTree());
    Ref<DirectoryItem> empty = makeRef<DirectoryItem>();
    empty->setName("a");
    trees.emplace_back("empty-folder", empty);
    Ref<DirectoryItem> small = makeRef<DirectoryItem>();
    fixtures::addFile(*small, "f", 1)->setHardlink(LinkType::Unsettled, 1, 2);
    fixtures::addFile(*fixtures::addDirectory(*small, "d"), "g", 2)->setHardlink(LinkType::Unsettled, 1, 2);
    trees.emplace_back("linked-pair", small);

    for (const auto& [name, tree] : trees) {
        writeSeed(directory, name + ".full", 0, writeItemStreamFull(*tree));
        writeSeed(directory, name + ".tables", 1, writeItemStreamFull(*tree));
        writeSeed(directory, name + ".names", 2, writeItemStreamOnlyNames(*tree));
        std::vector<uint8_t> namesAndFlags = writeItemStreamOnlyNames(*tree);
        const std::vector<uint8_t> flags = writeItemStreamOnlyIsDeletedFlags(*tree);
        namesAndFlags.insert(namesAndFlags.end(), flags.begin(), flags.end());
        writeSeed(directory, name + ".flags", 3, namesAndFlags);
    }
    std::printf("%zu seeds in %s\n", trees.size() * 4, directory.c_str());
    return 0;
}
