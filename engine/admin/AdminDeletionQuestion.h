#pragma once
// How the administrator's question about one deletion names what it covers,
// so that every item the consent lets root delete is in the dialog. While
// the items are few, each has a line of its own (its path); past that, each
// folder holding them has one (its path, and the count and summed size of
// the items in it), the consent still naming the items and not the folders.
// Items that need more folder lines than that cannot be shown in one
// question, and are never covered by one: the helper refuses such a consent
// (HelperConsent::checkDeletionItems) and the application never sends one,
// asking instead for the items that fit (askable) and keeping the rest.
//
// The one rule both sides link; the helper puts the lines into words
// (HelperConsent::deletionMessage).

#include "engine/admin/AdminHelperProtocol.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class AdminDeletionQuestion {
public:
    // The item or folder lines one question shows below its header, which
    // keeps the dialog readable.
    static constexpr size_t kMaxLines = 20;

    struct Line {
        // The item's path, or the folder's (without a trailing slash).
        std::string path;
        // The items the line stands for, and their summed size.
        uint64_t count = 0;
        uint64_t size = 0;
        friend bool operator==(const Line&, const Line&) = default;
    };

    // The question's lines for `items`; nothing when they cannot be shown.
    static std::optional<AdminDeletionQuestion> layOut(const std::vector<AdminDeletionItem>& items);
    static bool fits(const std::vector<AdminDeletionItem>& items) { return layOut(items).has_value(); }
    // Which of `items` one question can name: all of them when they fit,
    // else those in the first kMaxLines folders holding them, in the order
    // of the items.
    static std::vector<bool> askable(const std::vector<AdminDeletionItem>& items);
    // The folder a question line would name for an item at `path`.
    static std::string holdingFolder(const std::string& path);

    // Each line names a folder and its items, not one item.
    bool byFolder() const { return byFolder_; }
    const std::vector<Line>& lines() const { return lines_; }
    uint64_t count() const { return count_; }
    // The items' summed size (at most UINT64_MAX).
    uint64_t size() const { return size_; }

private:
    bool byFolder_ = false;
    std::vector<Line> lines_;
    uint64_t count_ = 0;
    uint64_t size_ = 0;
};

} // namespace qv
