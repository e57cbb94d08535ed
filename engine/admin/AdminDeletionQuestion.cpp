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

// Each item's folder line, numbered in the order the folders first appear;
// the folders' lines.
std::vector<size_t> groupByFolder(const std::vector<AdminDeletionItem>& items,
                                  std::vector<AdminDeletionQuestion::Line>* folders)
{
    std::unordered_map<std::string, size_t> lineOfFolder;
    std::vector<size_t> lineOfItem;
    lineOfItem.reserve(items.size());
    for (const AdminDeletionItem& item : items) {
        std::string folder = AdminDeletionQuestion::holdingFolder(item.path);
        const auto [found, added] = lineOfFolder.try_emplace(folder, folders->size());
        if (added)
            folders->push_back({std::move(folder), 0, 0});
        AdminDeletionQuestion::Line& line = (*folders)[found->second];
        ++line.count;
        line.size = saturatingSum(line.size, item.size);
        lineOfItem.push_back(found->second);
    }
    return lineOfItem;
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
    AdminDeletionQuestion question;
    question.count_ = items.size();
    for (const AdminDeletionItem& item : items)
        question.size_ = saturatingSum(question.size_, item.size);
    if (items.size() <= kMaxLines) {
        for (const AdminDeletionItem& item : items)
            question.lines_.push_back({withoutTrailingSlashes(item.path), 1, item.size});
        return question;
    }
    question.byFolder_ = true;
    groupByFolder(items, &question.lines_);
    if (question.lines_.size() > kMaxLines)
        return std::nullopt;
    return question;
}

std::vector<bool> AdminDeletionQuestion::askable(const std::vector<AdminDeletionItem>& items)
{
    if (fits(items))
        return std::vector<bool>(items.size(), true);
    std::vector<Line> folders;
    const std::vector<size_t> lineOfItem = groupByFolder(items, &folders);
    std::vector<bool> asked(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        asked[i] = lineOfItem[i] < kMaxLines;
    return asked;
}

} // namespace qv
