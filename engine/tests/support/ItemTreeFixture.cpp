/*
 * Builds small trees from nested calls, then sums, sorts and searches them. Children are complete
 * before their parent is made, and they keep the order given until finish sorts them, so call
 * finish after the last item is added.
 */
#include "ItemTreeFixture.h"

namespace qv::fixture {

Ref<FileItem> file(std::string_view name, uint64_t size)
{
    auto item = makeRef<FileItem>();
    item->setName(name);
    item->setSizeInBytes(size);
    return item;
}

Ref<DirectoryItem> directory(std::string_view name, std::initializer_list<Ref<Item>> children)
{
    auto item = makeRef<DirectoryItem>();
    item->setName(name);
    item->addChildItemsCapacity(children.size());
    for (const Ref<Item>& child : children)
        item->addObjectToChildItems(child);
    return item;
}

void finish(DirectoryItem* root)
{
    root->calculateSizeInBytesRecursively();
    root->sortChildItemsBySizeRecursively();
}

Item* find(DirectoryItem* root, std::string_view relativePath)
{
    // An empty path returns the root itself. For "a/b" the first pass matches "a" and leaves "b";
    // the second finds no slash, takes the whole rest and empties the path, which ends the loop.
    Item* current = root;
    while (current && !relativePath.empty()) {
        const size_t slash = relativePath.find('/');
        const std::string_view component = relativePath.substr(0, slash);
        Item* next = nullptr;
        for (const Ref<Item>& child : current->childItems())
            if (child->nameView() == component) {
                next = child.get();
                break;
            }
        current = next;
        relativePath = slash == std::string_view::npos ? std::string_view() : relativePath.substr(slash + 1);
    }
    return current;
}

} // namespace qv::fixture
