#include "engine/items/FileItem.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "engine/items/DirectoryItem.h"
#include "engine/items/ItemVisitorProtocol.h"

namespace qv {

static_assert(sizeof(Item) == 32, "an item is a header, colour, flags and parent pointer; its name sits in front");
static_assert(sizeof(FileItem) <= 40, "a file node stays within 40 bytes plus its name area");

void FileItem::acceptVisitor(ItemVisitorProtocol& visitor)
{
    visitor.visitFileItem(this);
}

std::string FileItem::debugTree(int indent) const
{
    char line[128];
    std::snprintf(line, sizeof line, " size: %" PRIu64 " hardlink: %d clone %d\n", sizeInBytes_,
                  int(isHardlink()), int(isClone()));
    std::string text(size_t(std::max(indent, 0)), ' ');
    text += "file: ";
    text += nameView();
    text += line;
    return text;
}

FileItem* FileItem::dummyItem()
{
    static const Ref<FileItem> dummy = makeRef<FileItem>();
    return dummy.get();
}

} // namespace qv
