#pragma once
// What the administrator consented to for the one client the helper serves:
// scanning (polkit's scan action, asked once per connection), and one
// deletion, by the paths its question named. A deletion operation is taken
// only for a path equal to or below one of those paths, whatever the client
// sends afterwards; the next deletion consent replaces them, and a refused
// one leaves none. Paths are compared as the operations resolve them: clean
// absolute paths walked without following any link, so one below a consented
// path in text is one below it on disk.

#include "engine/admin/AdminHelperProtocol.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class HelperConsent {
public:
    void authorizeScans() { scans_ = true; }
    bool scansAuthorized() const { return scans_; }

    // Replaces the deletion's paths (empty: no deletion is consented to).
    void replaceDeletion(const std::vector<AdminDeletionItem>& items);
    // `path` is equal to or below a consented path.
    bool deletionCovers(const std::string& path) const;

    // The items may be asked about: each path clean, absolute and not "/",
    // and all of them shown in one question (AdminDeletionQuestion). false
    // with `error` set otherwise.
    static bool checkDeletionItems(const std::vector<AdminDeletionItem>& items, std::string* error);
    // The question's words: a header line ("Delete 3 items (1.2 GB) as
    // administrator:"), then each item's path on a line of its own, or past
    // AdminDeletionQuestion::kMaxLines items each folder holding them ("12
    // items (3.0 MB) in /var/cache"). Paths are printable (PrintableText.h);
    // one longer than a line keeps its last component whole. Empty for items
    // that cannot be shown.
    static std::string deletionMessage(const std::vector<AdminDeletionItem>& items);
    // "Scan <folder> as administrator, ...", the folder shown as a path of
    // the deletion's question is.
    static std::string scanMessage(const std::optional<std::string>& folder);

private:
    std::atomic<bool> scans_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> deletion_;
};

} // namespace qv
