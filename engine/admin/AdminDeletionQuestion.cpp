#include "engine/admin/AdminDeletionQuestion.h"

#include <cstdint>
#include <unordered_map>

namespace qv {
namespace {

uint64_t saturatingSum(uint64_t a, uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

struct Grouping {
    std::vector<AdminDeletionQuestion::Line> lines;
    std::vector<std::vector<size_t>> itemsOfLine;
    // For each item given, its line.
    std::vector<size_t> lineOfItem;
};

// The lines for `items`, in the order of their first item: a line for each
// item, or with `byFolder` one for each folder holding them, except that an
// item directly in "/" or alone in its folder has its own.
Grouping group(const std::vector<AdminDeletionItem>& items, bool byFolder)
{
    Grouping grouping;
    grouping.lineOfItem.reserve(items.size());
    // Keys of lines: "i" and an item's path, or "f" and a folder's, so that
    // the item "/a" and the folder "/a" holding others have lines of their own.
    std::unordered_map<std::string, size_t> lineOfKey;
    std::unordered_map<std::string, size_t> lineOfPath;
    for (size_t i = 0; i < items.size(); ++i) {
        std::string path = withoutTrailingSlashes(items[i].path);
        if (const auto known = lineOfPath.find(path); known != lineOfPath.end()) {
            grouping.lineOfItem.push_back(known->second);
            continue;
        }
        std::string folder = byFolder ? AdminDeletionQuestion::holdingFolder(path) : std::string();
        const bool ownLine = !byFolder || folder == "/";
        const auto [found, added] = lineOfKey.try_emplace(ownLine ? "i" + path : "f" + folder, grouping.lines.size());
        if (added) {
            grouping.lines.push_back({ownLine ? path : std::move(folder), 0, 0, 0, 0});
            grouping.itemsOfLine.emplace_back();
        }
        AdminDeletionQuestion::Line& line = grouping.lines[found->second];
        ++line.count;
        if (items[i].sizeKnown) {
            line.size = saturatingSum(line.size, items[i].size);
        } else {
            ++line.sizesUnknown;
            if (items[i].sizeNotKnownBecause == AdminSizeNotKnown::MayHaveChanged)
                ++line.sizesChanged;
        }
        grouping.itemsOfLine[found->second].push_back(i);
        grouping.lineOfItem.push_back(found->second);
        lineOfPath.emplace(std::move(path), found->second);
    }
    // A folder's line that would stand for one item names that item.
    for (size_t line = 0; line < grouping.lines.size(); ++line)
        if (grouping.lines[line].count == 1)
            grouping.lines[line].path = withoutTrailingSlashes(items[grouping.itemsOfLine[line].front()].path);
    return grouping;
}

} // namespace

std::string AdminDeletionQuestion::holdingFolder(const std::string& path)
{
    const std::string item = withoutTrailingSlashes(path);
    const size_t slash = item.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : item.substr(0, slash);
}

std::optional<AdminDeletionQuestion> AdminDeletionQuestion::layOut(const std::vector<AdminDeletionItem>& items)
{
    Grouping grouping = group(items, false);
    AdminDeletionQuestion question;
    question.count_ = grouping.lines.size();
    for (const Line& line : grouping.lines) {
        question.size_ = saturatingSum(question.size_, line.size);
        question.sizesUnknown_ += line.sizesUnknown;
        question.sizesChanged_ += line.sizesChanged;
    }
    if (grouping.lines.size() > kMaxLines) {
        question.byFolder_ = true;
        grouping = group(items, true);
        if (grouping.lines.size() > kMaxLines)
            return std::nullopt;
    }
    question.lines_ = std::move(grouping.lines);
    question.itemsOfLine_ = std::move(grouping.itemsOfLine);
    return question;
}

std::vector<bool> AdminDeletionQuestion::askable(const std::vector<AdminDeletionItem>& items)
{
    if (fits(items))
        return std::vector<bool>(items.size(), true);
    const Grouping grouping = group(items, true);
    std::vector<bool> asked(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        asked[i] = grouping.lineOfItem[i] < kMaxLines;
    return asked;
}

} // namespace qv
