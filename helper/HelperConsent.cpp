#include "helper/HelperConsent.h"

#include "engine/utilities/FileUtilities.h"
#include "helper/SafePath.h"
#include "platform/core/Utf8.h"

#include <cstdio>

namespace qv {
namespace {

// The paths a question shows; the rest are counted.
constexpr size_t kShownPaths = 3;
// The bytes of one shown path.
constexpr size_t kShownPathBytes = 160;

// `text` as valid UTF-8 without control characters, each bad byte a "?",
// cut at a character's end after `limit` bytes with "…".
std::string displayable(const std::string& text, size_t limit)
{
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        size_t length = utf8CharacterLength(text, i);
        const bool asIs = length > 1 || (length == 1 && byte >= 0x20 && byte != 0x7F);
        if (!asIs)
            length = 1;
        if (shown.size() + length > limit) {
            shown += "…";
            return shown;
        }
        shown += asIs ? text.substr(i, length) : std::string("?");
        i += length;
    }
    return shown;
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
            *error = "a deletion consent names a path that is not clean or is \"/\": " + displayable(item.path, 256);
            return false;
        }
    return true;
}

std::string HelperConsent::deletionMessage(const std::vector<AdminDeletionItem>& items)
{
    uint64_t total = 0;
    for (const AdminDeletionItem& item : items)
        total = item.size > UINT64_MAX - total ? UINT64_MAX : total + item.size;
    std::string message = "Delete " + std::to_string(items.size()) + (items.size() == 1 ? " item (" : " items (")
        + sizeText(total) + ") as administrator: ";
    for (size_t i = 0; i < items.size() && i < kShownPaths; ++i)
        message += (i ? ", " : "") + displayable(withoutTrailingSlash(items[i].path), kShownPathBytes);
    if (items.size() > kShownPaths)
        message += ", and " + std::to_string(items.size() - kShownPaths) + " more";
    return message;
}

std::string HelperConsent::scanMessage(const std::optional<std::string>& folder)
{
    if (!folder)
        return {};
    return "Scan " + displayable(*folder, kShownPathBytes)
        + " as administrator, reading what only the administrator may read";
}

} // namespace qv
