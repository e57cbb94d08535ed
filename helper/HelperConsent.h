#pragma once
// What the administrator consented to for the one client the helper serves:
// scans, each of the folder its question named (polkit's scan action), and
// one deletion, by the paths its question named. A scan is taken only at or
// below a consented scan folder, a deletion operation only at or below one of
// the deletion's paths, whatever the client sends afterwards; the questions
// about a single path (11, 13-15) only at or below either. Scan folders add
// up over the connection; the next deletion consent replaces the deletion's
// paths, and a refused one leaves none. Paths are compared as the operations
// resolve them: clean absolute paths walked without following any link, so
// one below a consented path in text is one below it on disk.

#include "engine/admin/AdminHelperProtocol.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class HelperConsent {
public:
    // Adds a folder a scan consent named (checkScanFolder passed).
    void addScanFolder(const std::string& folder);
    // `path` is equal to or below a consented scan folder.
    bool scanCovers(const std::string& path) const;

    // Replaces the deletion's paths (empty: no deletion is consented to).
    void replaceDeletion(const std::vector<AdminDeletionItem>& items);
    // `path` is equal to or below a consented path.
    bool deletionCovers(const std::string& path) const;
    // `path` is equal to or below a scan folder or a deletion's path: what
    // the questions about one path (11, 13-15) may be answered for.
    bool anyConsentCovers(const std::string& path) const;

    // A scan consent's folder may be asked about: clean and absolute ("/",
    // a whole volume, too). false with `error` set otherwise.
    static bool checkScanFolder(const std::string& folder, std::string* error);

    // The items may be asked about: each path clean, absolute and not "/",
    // and all of them shown in one question (AdminDeletionQuestion). false
    // with `error` set otherwise.
    static bool checkDeletionItems(const std::vector<AdminDeletionItem>& items, std::string* error);
    // The question's words: a header line ("Delete 3 items (1.2 GB) as
    // administrator:"), then the lines of AdminDeletionQuestion: an item's
    // path, or a folder's with how many of its items are folders and how many
    // files, as the helper finds them now without following links (one it
    // cannot look at counts as a folder), and their summed size ("3 folders
    // and 37 files (1.2 GB) in /var/cache/x"). Paths are printable
    // (PrintableText.h). One longer than a line (100 shown characters) is
    // cut to the path's start and its last component's start and end, with
    // "…" where something was left out; lines that would still read alike
    // are shown whole, so no two lines of a question read alike. The sizes
    // are the client's word. Empty for items that cannot be shown.
    static std::string deletionMessage(const std::vector<AdminDeletionItem>& items);
    // "Scan <folder> as administrator, ...", the folder shown as a path of
    // the deletion's question is (printable, cut the same way).
    static std::string scanMessage(const std::optional<std::string>& folder);

private:
    // Under mutex_: `path` is clean and at or below one of `consented`.
    static bool covers(const std::vector<std::string>& consented, const std::string& path);

    mutable std::mutex mutex_;
    std::vector<std::string> scanFolders_;
    std::vector<std::string> deletion_;
};

} // namespace qv
