/*
 * Builds a row's menu, finds its items again by tag or command, and decides which separators show.
 */
#include "sources/SourceRowButtons.h"

namespace qv {

SourceMenuItem& SourceMenu::add(std::string title, SourceAction action, int64_t tag)
{
    SourceMenuItem item;
    item.title = std::move(title);
    item.action = action;
    item.tag = tag;
    items.push_back(std::move(item));
    // The reference points into the vector, so a later add may invalidate it; finish with the item
    // before adding another.
    return items.back();
}

SourceMenuItem* SourceMenu::itemWithTag(int64_t tag)
{
    for (auto& item : items)
        if (!item.isSeparator && item.tag == tag)
            return &item;
    return nullptr;
}

SourceMenuItem* SourceMenu::itemWithAction(SourceAction action)
{
    for (auto& item : items)
        if (!item.isSeparator && item.action == action)
            return &item;
    return nullptr;
}

void SourceMenu::hideExtraSeparators()
{
    SourceMenuItem* pending = nullptr;
    bool anyVisibleBefore = false;
    for (auto& item : items) {
        if (item.isSeparator) {
            item.hidden = true;
            // A separator waits here until a visible item follows, so a trailing one stays hidden.
            // With A, separator, hidden B, separator, C, only the first separator shows.
            if (anyVisibleBefore && !pending)
                pending = &item;
            continue;
        }
        if (item.hidden)
            continue;
        if (pending) {
            pending->hidden = false;
            pending = nullptr;
        }
        anyVisibleBefore = true;
    }
}

void SourceMenu::unbind()
{
    for (auto& item : items)
        item.action = SourceAction::None;
}

} // namespace qv
