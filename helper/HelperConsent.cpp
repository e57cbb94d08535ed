#include "helper/HelperConsent.h"

#include "engine/admin/AdminDeletionQuestion.h"
#include "engine/utilities/FileUtilities.h"
#include "helper/PrintableText.h"
#include "helper/SafePath.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace qv {
namespace {

// The shown characters of one line's path before it is cut.
constexpr size_t kLineCharacters = 100;
// The shown characters of a path quoted in the log.
constexpr size_t kLoggedPathCharacters = 256;

std::string joined(std::vector<std::string>::const_iterator begin, std::vector<std::string>::const_iterator end)
{
    std::string text;
    for (auto at = begin; at != end; ++at)
        text += *at;
    return text;
}

// `path` in printable form on one line of the question: whole when it fits,
// else with its last component whole and the folders before it cut in the
// middle, where "…" stands for what is left out.
std::string shownPath(const std::string& path)
{
    const std::vector<std::string> shown = printableCharacters(withoutTrailingSlash(path));
    if (shown.size() <= kLineCharacters)
        return joined(shown.begin(), shown.end());
    const auto lastSlash = std::find(shown.rbegin(), shown.rend(), "/");
    const auto name = lastSlash == shown.rend() ? shown.begin() : std::prev(lastSlash.base());
    const size_t nameLength = size_t(shown.end() - name);
    const size_t head = nameLength + 1 < kLineCharacters ? kLineCharacters - nameLength - 1 : 0;
    return joined(shown.begin(), shown.begin() + std::ptrdiff_t(head)) + "…" + joined(name, shown.end());
}

// `text` in printable form, cut after `limit` shown characters with "…".
std::string displayable(const std::string& text, size_t limit)
{
    const std::vector<std::string> shown = printableCharacters(text);
    if (shown.size() <= limit)
        return joined(shown.begin(), shown.end());
    return joined(shown.begin(), shown.begin() + std::ptrdiff_t(limit)) + "…";
}

std::string itemsText(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

// Decimal steps with one fraction digit, as the window shows sizes.
std::string sizeText(uint64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1000;
    size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

} // namespace

void HelperConsent::replaceDeletion(const std::vector<AdminDeletionItem>& items)
{
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const AdminDeletionItem& item : items)
        paths.push_back(withoutTrailingSlash(item.path));
    std::lock_guard lock(mutex_);
    deletion_ = std::move(paths);
}

void HelperConsent::addScanFolder(const std::string& folder)
{
    std::string added = withoutTrailingSlash(folder);
    std::lock_guard lock(mutex_);
    // Each folder is kept once, and none below another.
    if (covers(scanFolders_, added))
        return;
    std::erase_if(scanFolders_, [&](const std::string& kept) { return IsPathAtOrBelow(kept, added); });
    scanFolders_.push_back(std::move(added));
}

bool HelperConsent::covers(const std::vector<std::string>& consented, const std::string& path)
{
    if (!isCleanAbsolutePath(path))
        return false;
    for (const std::string& folder : consented)
        if (IsPathAtOrBelow(path, folder))
            return true;
    return false;
}

bool HelperConsent::scanCovers(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    return covers(scanFolders_, path);
}

bool HelperConsent::deletionCovers(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    return covers(deletion_, path);
}

bool HelperConsent::anyConsentCovers(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    return covers(scanFolders_, path) || covers(deletion_, path);
}

bool HelperConsent::checkScanFolder(const std::string& folder, std::string* error)
{
    if (isCleanAbsolutePath(folder))
        return true;
    *error = "a scan consent names a folder that is not clean and absolute: " + displayable(folder, 256);
    return false;
}

bool HelperConsent::checkDeletionItems(const std::vector<AdminDeletionItem>& items, std::string* error)
{
    if (items.empty() || items.size() > kAdminMaxConsentItems) {
        *error = "a deletion consent must name 1 to " + std::to_string(kAdminMaxConsentItems) + " items";
        return false;
    }
    for (const AdminDeletionItem& item : items)
        if (!isCleanAbsolutePath(item.path) || withoutTrailingSlash(item.path) == "/") {
            *error = "a deletion consent names a path that is not clean or is \"/\": "
                + displayable(item.path, kLoggedPathCharacters);
            return false;
        }
    // What the question cannot show is never consented to.
    if (!AdminDeletionQuestion::fits(items)) {
        *error = "a deletion consent names items in more folders than one question shows ("
            + std::to_string(AdminDeletionQuestion::kMaxLines) + ")";
        return false;
    }
    return true;
}

std::string HelperConsent::deletionMessage(const std::vector<AdminDeletionItem>& items)
{
    // Items that cannot be shown are refused before this (checkDeletionItems).
    const std::optional<AdminDeletionQuestion> question = AdminDeletionQuestion::layOut(items);
    if (!question)
        return {};
    std::string message = "Delete " + itemsText(question->count()) + " (" + sizeText(question->size())
        + ") as administrator";
    if (question->byFolder())
        message += question->lines().size() == 1 ? std::string(", in one folder")
                                                 : ", in these " + std::to_string(question->lines().size()) + " folders";
    message += ":";
    for (const AdminDeletionQuestion::Line& line : question->lines()) {
        message += "\n";
        if (question->byFolder())
            message += itemsText(line.count) + " (" + sizeText(line.size) + ") in ";
        message += shownPath(line.path);
    }
    return message;
}

std::string HelperConsent::scanMessage(const std::optional<std::string>& folder)
{
    if (!folder)
        return {};
    return "Scan " + shownPath(*folder) + " as administrator, reading what only the administrator may read";
}

} // namespace qv
