#pragma once
// How the administrator's question about one deletion names what it covers,
// so that every item the consent lets root delete is in the dialog, and no
// line stands for something it does not say. While the items are few, each
// has a line of its own (its path). Past that they are grouped by the folder
// holding them: a folder holding two or more of them gets one line (its
// path, and the count and summed size of those items), while an item alone
// in its folder, and every item directly in "/", keeps a line naming the
// item itself. The consent still names the items and not the folders. Items
// that need more lines than that cannot be shown in one question, and are
// never covered by one: the helper refuses such a consent
// (HelperConsent::checkDeletionItems) and the application never sends one,
// asking instead for the items that fit (askable) and keeping the rest.
//
// The one rule both sides link: which lines there are depends on the paths
// alone, so the application can tell what one question names. The helper
// puts the lines into words (HelperConsent::deletionMessage), telling for a
// folder's line how many of its items are folders, which it finds itself.
// A path given twice (also with a trailing slash) is one item.

#include "engine/admin/AdminHelperProtocol.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class AdminDeletionQuestion {
public:
    // The lines one question shows below its header, which keeps the dialog
    // readable.
    static constexpr size_t kMaxLines = 20;

    struct Line {
        // The item's path, or the folder's (without a trailing slash).
        std::string path;
        // The items the line stands for, and the summed size of those whose
        // size is known; `sizesUnknown` of them have none, which is never
        // summed as if it were: `sizesChanged` of those because they may
        // have changed since they were read, the rest because their contents
        // were not read.
        uint64_t count = 0;
        uint64_t size = 0;
        uint64_t sizesUnknown = 0;
        uint64_t sizesChanged = 0;
        // The line names one item by its path; otherwise it names the folder
        // holding `count` (two or more) of the items.
        bool namesItem() const { return count == 1; }
        friend bool operator==(const Line&, const Line&) = default;
    };

    // The question's lines for `items`; nothing when they cannot be shown.
    static std::optional<AdminDeletionQuestion> layOut(const std::vector<AdminDeletionItem>& items);
    static bool fits(const std::vector<AdminDeletionItem>& items) { return layOut(items).has_value(); }
    // Which of `items` one question can name: all of them when they fit,
    // else those of its first kMaxLines lines (lines in the order of their
    // first item), which fit.
    static std::vector<bool> askable(const std::vector<AdminDeletionItem>& items);
    // The folder a question line would name for an item at `path`.
    static std::string holdingFolder(const std::string& path);

    // Past kMaxLines items: lines may name a folder and its items.
    bool byFolder() const { return byFolder_; }
    const std::vector<Line>& lines() const { return lines_; }
    // The indexes into the items given of those line `line` stands for,
    // each path once.
    const std::vector<size_t>& itemsOf(size_t line) const { return itemsOfLine_[line]; }
    // The items, each path once.
    uint64_t count() const { return count_; }
    // The summed size of the items whose size is known (at most
    // UINT64_MAX), how many have none, and of those how many may have
    // changed since they were read.
    uint64_t size() const { return size_; }
    uint64_t sizesUnknown() const { return sizesUnknown_; }
    uint64_t sizesChanged() const { return sizesChanged_; }

private:
    bool byFolder_ = false;
    std::vector<Line> lines_;
    std::vector<std::vector<size_t>> itemsOfLine_;
    uint64_t count_ = 0;
    uint64_t size_ = 0;
    uint64_t sizesUnknown_ = 0;
    uint64_t sizesChanged_ = 0;
};

} // namespace qv
