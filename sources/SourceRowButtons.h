#pragma once
// The buttons and menus of a source row, as the source controller keeps
// them: which style, which labels and commands, which segments show, and the
// menu items with their enabled and hidden states. The window draws them as
// segmented buttons and pop-up menus and sends their commands back to the
// controller (SourceController::performAction). Main thread only.

#include "sources/SourceCommands.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// The styles of SourceStyles the row buttons take.
enum class SourceButtonStyle : uint8_t { Scan, View, ViewAdmin, Cancel, Error, Close, Star, StarAdmin };

struct SourceMenuItem {
    static constexpr int64_t kActionMirrorTag = -1;

    std::string title;
    SourceAction action = SourceAction::None;
    int64_t tag = 0;
    bool isSeparator = false;
    bool enabled = true;
    bool hidden = false;
    std::shared_ptr<const RequestError> representedObject;

    static SourceMenuItem separator()
    {
        SourceMenuItem item;
        item.isSeparator = true;
        return item;
    }
};

struct SourceMenu {
    std::vector<SourceMenuItem> items;

    SourceMenuItem& add(std::string title, SourceAction action, int64_t tag = 0);
    void addSeparator() { items.push_back(SourceMenuItem::separator()); }
    SourceMenuItem* itemWithTag(int64_t tag);
    SourceMenuItem* itemWithAction(SourceAction action);
    // Hides separators that lead, trail or follow another separator with no
    // visible item between.
    void hideExtraSeparators();
    // Forgets every command (the controller is going).
    void unbind();
};

struct SourceButtonSegment {
    std::string label;
    SourceAction action = SourceAction::None;
    std::shared_ptr<const RequestError> representedObject;
    bool hidden = false;
    bool disabled = false;
    bool isToggle = false;
    bool checked = false;
    // The segment opens the button's menu.
    bool opensMenu = false;
};

struct SourceButton {
    SourceButtonStyle style = SourceButtonStyle::Scan;
    std::vector<SourceButtonSegment> segments;
    std::shared_ptr<SourceMenu> menu;
    // State buttons of the overview and progress states share one width
    // (the widest of "Scan", "View" and "Cancel"); the error button fits its label.
    bool takesCommonSize = true;
};

} // namespace qv
