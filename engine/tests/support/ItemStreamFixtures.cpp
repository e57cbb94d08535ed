/*
 * Builds item trees in memory and renders them as text, so tests can compare two trees as strings.
 * addDirectory and addFile create one child, attach it to its parent and return it, which lets
 * makeRichTree nest the calls and mark links or restrictions on the fresh item. describeTree hands
 * one string down the recursion of describe, and each item appends its line before its children
 * do. Folder sizes are not summed here, and the text leaves them out.
 */
#include "engine/tests/support/ItemStreamFixtures.h"

#include "engine/items/SpecialItem.h"
#include "engine/items/SpecialItemFactory.h"

#include <cinttypes>
#include <cstdio>

namespace qv::fixtures {

Ref<DirectoryItem> addDirectory(DirectoryItem& parent, const std::string& name)
{
    Ref<DirectoryItem> directory = makeRef<DirectoryItem>();
    directory->setName(name);
    parent.addObjectToChildItems(directory);
    return directory;
}

Ref<FileItem> addFile(DirectoryItem& parent, const std::string& name, uint64_t size)
{
    Ref<FileItem> file = makeRef<FileItem>();
    file->setName(name);
    file->setSizeInBytes(size);
    parent.addObjectToChildItems(file);
    return file;
}

Ref<DirectoryItem> makeRichTree()
{
    Ref<DirectoryItem> root = makeRef<DirectoryItem>();
    const struct {
        SpecialType type;
        uint64_t size;
    } specials[] = {
        {SpecialType::FreeSpace, 5000},     {SpecialType::AvailableSpace, 6000},
        {SpecialType::HiddenSpace, 700},    {SpecialType::PurgeableSpace, 800},
        {SpecialType::ReservedSpace, 900},  {SpecialType::UnknownSpace, 0},
        {SpecialType::Snapshots, 1100},
    };
    for (const auto& s : specials) {
        // Snapshots items come from a factory of their own; the other types in the table go
        // through the factory that takes a type.
        Ref<SpecialItem> special = s.type == SpecialType::Snapshots ? SpecialItemFactory::factorySnapshotsItem()
                                                                    : SpecialItemFactory::factorySpecialItemByType(s.type);
        special->setBothSizesInBytesToBytes(s.size);
        root->addObjectToChildItems(special);
    }

    addDirectory(*root, "a");
    Ref<DirectoryItem> docs = addDirectory(*root, "docs");
    addFile(*docs, "a.txt", 100);
    addFile(*docs, "b.txt", 200);
    addFile(*docs, "r\xC3\xA9sum\xC3\xA9.pdf", 300);
    addFile(*docs, std::string(127, 'n'), 1);
    addFile(*docs, std::string(300, 'm'), 2);

    Ref<DirectoryItem> links = addDirectory(*root, "links");
    // h1 and h2 carry the same numbers 7 and 42 from two different folders, so they make one
    // hard-link set that spans folders. c1, c2 and hc share the clone numbers 7 and 99 in the same
    // way, while the hard link of hc, 7 and 43, has no partner in the tree.
    addFile(*links, "h1", 1000)->setHardlink(LinkType::Unsettled, 7, 42);
    addFile(*addDirectory(*links, "sub"), "h2", 1000)->setHardlink(LinkType::Unsettled, 7, 42);
    addFile(*links, "c1", 500)->setClone(LinkType::Unsettled, 7, 99);
    addFile(*links, "c2", 500)->setClone(LinkType::Unsettled, 7, 99);
    Ref<FileItem> both = addFile(*links, "hc", 500);
    both->setHardlink(LinkType::Unsettled, 7, 43);
    // describe reads a single devID for both kinds of link, so the clone mark repeats the 7 of the
    // hard link above.
    both->setClone(LinkType::Unsettled, 7, 99);
    // Settled types travel as links all the same.
    addFile(*links, "settled", 64)->setHardlink(LinkType::Secondary, 0xFFFFFFFFu, UINT64_MAX);

    Ref<DirectoryItem> secret = addDirectory(*root, "secret");
    secret->setRestricted(true);
    Ref<DirectoryItem> linkedDirectory = addDirectory(*root, "hd");
    linkedDirectory->setHardlink(LinkType::Unsettled, 8, 5);
    addFile(*linkedDirectory, "inner", 10);
    Ref<DirectoryItem> linkedRestricted = addDirectory(*root, "hdr");
    linkedRestricted->setHardlink(LinkType::Unsettled, 8, 6);
    linkedRestricted->setRestricted(true);

    // Walks down while building: d1 goes in the root, d2 in d1, and the leaf ends up in d6. The
    // bare pointer outlives the returned Ref because the parent's child list holds the folder.
    DirectoryItem* deep = root.get();
    for (int level = 1; level <= 6; ++level)
        deep = addDirectory(*deep, "d" + std::to_string(level)).get();
    addFile(*deep, "leaf", 4096);
    return root;
}

namespace {

const char* linkName(LinkType type)
{
    switch (type) {
    case LinkType::None: return "-";
    case LinkType::Primary: return "P";
    case LinkType::Secondary: return "S";
    case LinkType::Unsettled: return "U";
    }
    // Reached only by a value outside the enumerators above.
    return "?";
}

// Appends the line of one item, then its children two spaces deeper. As an example, hc in
// makeRichTree's tree reads: file "hc" hardlink U 7:43 clone U 7:99 size 500. Without linkTypes
// both U marks become *.
void describe(const Item& item, int depth, bool linkTypes, std::string& out)
{
    out.append(size_t(depth) * 2, ' ');
    char line[256];
    if (item.isSpecial()) {
        std::snprintf(line, sizeof line, "special %u size %" PRIu64 "\n", unsigned(item.specialType()),
                      item.sizeInBytes());
        out += line;
        // A special item ends here: its name, marks and children are not part of the text.
        return;
    }
    out += item.isDirectory() ? "dir " : "file ";
    // The name goes straight to the string, not through `line`, whose 256 bytes would cut a name
    // of 300.
    out += "\"" + item.name() + "\"";
    if (item.isDirectory() && item.isRestricted())
        out += " restricted";
    if (item.isHardlink() != LinkType::None) {
        std::snprintf(line, sizeof line, " hardlink %s %u:%" PRIu64, linkTypes ? linkName(item.isHardlink()) : "*", item.devID(),
                      item.linkID());
        out += line;
    }
    if (item.isClone() != LinkType::None) {
        std::snprintf(line, sizeof line, " clone %s %u:%" PRIu64, linkTypes ? linkName(item.isClone()) : "*", item.devID(),
                      item.cloneID());
        out += line;
    }
    // Only files show a size, so a tree whose folder sums were calculated still compares equal to
    // one where they were not.
    if (const auto* file = dynamic_cast<const FileItem*>(&item)) {
        std::snprintf(line, sizeof line, " size %" PRIu64, file->rawSizeInBytes());
        out += line;
    }
    if (item.isDeleted())
        out += " deleted";
    out += "\n";
    for (const Ref<Item>& child : item.childItems())
        describe(*child, depth + 1, linkTypes, out);
}

} // namespace

std::string describeTree(const Item& root, bool linkTypes)
{
    std::string out;
    describe(root, 0, linkTypes, out);
    return out;
}

} // namespace qv::fixtures
