#include "helper/HelperConsent.h"

#include "engine/admin/AdminDeletionQuestion.h"
#include "engine/items/SizeFormatter.h"
#include "engine/utilities/FileUtilities.h"
#include "helper/PrintableText.h"
#include "helper/SafePath.h"
#include "platform/fs/FileAttributes.h"

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unordered_map>

namespace qv {
namespace {

// The shown characters of one line's path before it is cut.
constexpr size_t kLineCharacters = 100;
// What a cut keeps of the path's start at least, so that a long name leaves
// the folders it lies in readable.
constexpr size_t kKeptFolderCharacters = 40;
// The shown characters of a path quoted in the log.
constexpr size_t kLoggedPathCharacters = 256;

using Shown = std::vector<std::string>;

std::string joined(Shown::const_iterator begin, Shown::const_iterator end)
{
    std::string text;
    for (auto at = begin; at != end; ++at)
        text += *at;
    return text;
}

// `path` in printable form on one line of the question: whole when it fits
// or `whole` is set, else cut to kLineCharacters shown characters, keeping
// the path's start and the last component's start and end, with "…" where
// something was left out (and only there: a "…" of the path's own is an
// escape).
std::string shownPath(const std::string& path, bool whole = false)
{
    const Shown shown = printablePathCharacters(withoutTrailingSlash(path));
    if (whole || shown.size() <= kLineCharacters)
        return joined(shown.begin(), shown.end());
    // The name with the slash before it, and the folders before that.
    const auto lastSlash = std::find(shown.rbegin(), shown.rend(), "/");
    const auto name = lastSlash == shown.rend() ? shown.begin() : std::prev(lastSlash.base());
    const size_t folderLength = size_t(name - shown.begin());
    const size_t nameLength = size_t(shown.end() - name);
    const size_t folderKept = std::min(
        folderLength, std::max(kKeptFolderCharacters, kLineCharacters - std::min(nameLength, kLineCharacters)));
    const size_t nameKept = kLineCharacters - folderKept;
    std::string text = joined(shown.begin(), name - std::ptrdiff_t(folderLength - folderKept));
    if (folderKept < folderLength)
        text += "…";
    if (nameLength <= nameKept)
        return text + joined(name, shown.end());
    const size_t nameStart = (nameKept + 1) / 2;
    return text + joined(name, name + std::ptrdiff_t(nameStart)) + "…"
        + joined(shown.end() - std::ptrdiff_t(nameKept - nameStart), shown.end());
}

// `text` in printable form, cut after `limit` shown characters with "…".
std::string displayable(const std::string& text, size_t limit)
{
    const Shown shown = printableCharacters(text);
    if (shown.size() <= limit)
        return joined(shown.begin(), shown.end());
    return joined(shown.begin(), shown.begin() + std::ptrdiff_t(limit)) + "…";
}

std::string counted(uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A size as the window writes it, by the window's formatter in decimal
// steps ("946.2 KB", "200 KB"), in the units of the application's English
// texts: the helper reads no texts of its own.
std::string sizeText(uint64_t bytes)
{
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    static_assert(std::size(kUnits) == SizeFormatter::MaxUnits + 1);
    const SizeFormatter size = SizeFormatter::formatSize(bytes, 1000);
    return size.fullStringWithoutUnits() + " " + kUnits[size.units()];
}

// Looks at the entries of one folder's line, each in the one folder holding
// them, reached without following a link, and itself not followed.
void lookAt(const std::vector<AdminDeletionItem>& items, const std::vector<size_t>& entries,
            std::vector<CountedEntry>& counted)
{
    UniqueFd folder;
    std::string name;
    if (openParentNoFollow(withoutTrailingSlash(items[entries.front()].path), folder, name) != 0)
        return;
    for (const size_t entry : entries) {
        const std::string path = withoutTrailingSlash(items[entry].path);
        name = path.substr(path.rfind('/') + 1);
        fs::FileStat status;
        if (fs::statAt(folder.get(), name.c_str(), &status) == 0)
            counted[entry] = CountedEntry::of(status);
    }
}

// The size a line or the header says: the known sizes' sum, how many of its
// `count` items have none, and why: `changed` of those may have changed
// since they were read, the contents of the others were not read.
std::string sizeSaid(uint64_t known, uint64_t unknown, uint64_t changed, uint64_t count)
{
    if (unknown == 0)
        return sizeText(known);
    const uint64_t notRead = unknown - changed;
    if (unknown == count && changed == 0)
        return count == 1 ? "size not known: its contents were not read"
                          : "size not known: their contents were not read";
    if (unknown == count && notRead == 0)
        return count == 1 ? "size not known: it may have changed since it was read"
                          : "size not known: they may have changed since they were read";
    std::string why;
    if (notRead != 0)
        why = "the contents of " + std::to_string(notRead) + " were not read";
    if (changed != 0)
        why += (why.empty() ? "" : " and ") + std::to_string(changed)
            + (changed == 1 ? " may have changed since it was read" : " may have changed since they were read");
    return (unknown == count ? std::string() : "at least " + sizeText(known) + "; ") + "size not known: " + why;
}

// Each component of a shown path in a directional isolate of its own
// (FSI ... PDI), so that the bidirectional algorithm keeps the components in
// their order, whatever their direction: "p/אבג/123" and "p/123/אבג" are
// drawn differently. Shown paths hold no isolate of a name's own (escaped).
std::string isolatedComponents(const std::string& shown)
{
    static const std::string kFirstStrongIsolate = "\xE2\x81\xA8", kPopDirectionalIsolate = "\xE2\x81\xA9";
    std::string text;
    for (size_t start = 0; start <= shown.size();) {
        const size_t slash = std::min(shown.find('/', start), shown.size());
        if (slash > start)
            text += kFirstStrongIsolate + shown.substr(start, slash - start) + kPopDirectionalIsolate;
        if (slash < shown.size())
            text += '/';
        start = slash + 1;
    }
    return text;
}

// "3 folders and 37 files", "2 files", "1 folder and 1 file".
std::string kindsText(uint64_t folders, uint64_t files)
{
    if (folders == 0)
        return counted(files, "file", "files");
    if (files == 0)
        return counted(folders, "folder", "folders");
    return counted(folders, "folder", "folders") + " and " + counted(files, "file", "files");
}

} // namespace

void HelperConsent::replaceDeletion(const std::vector<AdminDeletionItem>& items,
                                    const std::vector<CountedEntry>& counted)
{
    std::vector<std::string> paths;
    std::unordered_map<std::string, CountedEntry> seen;
    paths.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        paths.push_back(withoutTrailingSlash(items[i].path));
        if (i < counted.size() && counted[i].kind != CountedEntry::Kind::NotSeen)
            seen.emplace(paths.back(), counted[i]);
    }
    std::lock_guard lock(mutex_);
    deletion_ = std::move(paths);
    counted_ = std::move(seen);
    ++deletionConsent_;
    if (deletion_.empty())
        refusedThrough_ = deletionConsent_;
}

DeletionGrant HelperConsent::deletionGrantAt(const std::string& path) const
{
    DeletionGrant grant;
    std::lock_guard lock(mutex_);
    grant.consent = deletionConsent_;
    if (!covers(deletion_, path))
        return grant;
    if (belowCountedFile(path)) {
        grant.answer = DeletionGrant::Answer::BelowCountedFile;
        return grant;
    }
    grant.answer = DeletionGrant::Answer::Granted;
    if (const auto found = counted_.find(withoutTrailingSlash(path)); found != counted_.end())
        grant.counted = found->second;
    return grant;
}

bool HelperConsent::stillStands(uint64_t consent) const
{
    std::lock_guard lock(mutex_);
    return consent > refusedThrough_;
}

bool HelperConsent::belowCountedFile(const std::string& path) const
{
    std::string above = withoutTrailingSlash(path);
    if (counted_.empty())
        return false;
    for (size_t slash = above.rfind('/'); slash != std::string::npos && slash > 0; slash = above.rfind('/')) {
        above.resize(slash);
        const auto found = counted_.find(above);
        if (found != counted_.end() && !found->second.countsAsFolder())
            return true;
    }
    return false;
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
        *error = "a deletion consent names items needing more lines than one question shows ("
            + std::to_string(AdminDeletionQuestion::kMaxLines) + ")";
        return false;
    }
    return true;
}

std::optional<std::vector<CountedEntry>>
HelperConsent::countEntries(const std::vector<AdminDeletionItem>& items, const std::optional<AskerRights>& rights,
                            const std::function<bool(const std::string& folder)>& rootMayLook)
{
    std::vector<CountedEntry> counted(items.size());
    const std::optional<AdminDeletionQuestion> question = AdminDeletionQuestion::layOut(items);
    if (!question)
        return counted;
    std::vector<size_t> asUser;
    for (size_t at = 0; at < question->lines().size(); ++at) {
        if (question->lines()[at].namesItem())
            continue;
        if (rootMayLook(question->lines()[at].path))
            lookAt(items, question->itemsOf(at), counted);
        else if (rights)
            asUser.push_back(at);
    }
    if (!asUser.empty() && !runWithAskerRights(*rights, [&] {
            for (const size_t at : asUser)
                lookAt(items, question->itemsOf(at), counted);
        }))
        return std::nullopt;
    return counted;
}

std::string HelperConsent::deletionMessage(const std::vector<AdminDeletionItem>& items)
{
    return deletionMessage(items, *countEntries(items, std::nullopt, [](const std::string&) { return true; }));
}

std::string HelperConsent::deletionMessage(const std::vector<AdminDeletionItem>& items,
                                           const std::vector<CountedEntry>& looked)
{
    // Items that cannot be shown are refused before this (checkDeletionItems).
    const std::optional<AdminDeletionQuestion> question = AdminDeletionQuestion::layOut(items);
    if (!question || looked.size() != items.size())
        return {};
    const std::vector<AdminDeletionQuestion::Line>& lines = question->lines();
    std::vector<std::string> before(lines.size()), after(lines.size());
    for (size_t at = 0; at < lines.size(); ++at) {
        const AdminDeletionQuestion::Line& line = lines[at];
        if (line.namesItem()) {
            if (line.sizesUnknown)
                after[at] = " (" + sizeSaid(0, 1, line.sizesChanged, 1) + ")";
            continue;
        }
        uint64_t folders = 0;
        for (const size_t entry : question->itemsOf(at))
            folders += looked[entry].countsAsFolder() ? 1 : 0;
        before[at] = kindsText(folders, line.count - folders) + " ("
            + sizeSaid(line.size, line.sizesUnknown, line.sizesChanged, line.count) + ") in ";
    }
    // Lines whose paths would read alike are shown whole: whole paths differ,
    // and none reads like a cut one, which holds a "…" no path shows. Two
    // folders' lines that differ only by their counts are two folders all
    // the same.
    std::vector<std::string> shown(lines.size());
    std::unordered_map<std::string, size_t> firstWithPath;
    for (size_t at = 0; at < lines.size(); ++at) {
        shown[at] = shownPath(lines[at].path);
        firstWithPath.try_emplace(shown[at], at);
    }
    std::vector<bool> whole(lines.size());
    for (size_t at = 0; at < lines.size(); ++at)
        if (const size_t first = firstWithPath.at(shown[at]); first != at)
            whole[first] = whole[at] = true;
    std::string message = "Delete " + counted(question->count(), "item", "items") + " ("
        + sizeSaid(question->size(), question->sizesUnknown(), question->sizesChanged(), question->count())
        + ") as administrator:";
    for (size_t at = 0; at < lines.size(); ++at)
        message += "\n" + before[at]
            + isolatedComponents(whole[at] ? shownPath(lines[at].path, true) : shown[at]) + after[at];
    return message;
}

std::string HelperConsent::scanMessage(const std::optional<std::string>& folder)
{
    if (!folder)
        return {};
    return "Scan " + isolatedComponents(shownPath(*folder)) + " as administrator, reading what only the administrator may read";
}

} // namespace qv
