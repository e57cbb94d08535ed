#pragma once
// What the administrator consented to for the one client the helper serves:
// scans, each of the folder its question named (polkit's scan action), and
// one deletion, by the paths its question named and what its words counted
// of them (the kind and identity of each entry a folder's line counted,
// which binds the removal at that path). A scan is taken only at or
// below a consented scan folder, a deletion operation only at or below one of
// the deletion's paths, whatever the client sends afterwards; the questions
// about a single path (11, 13-15) only at or below either. Scan folders add
// up over the connection; the next deletion consent replaces the deletion's
// paths, and a refused one leaves none and ends what earlier ones granted to
// work not yet begun (stillStands). Paths are compared as the operations
// resolve them: clean absolute paths walked without following any link, so
// one below a consented path in text is one below it on disk.

#include "engine/admin/AdminHelperProtocol.h"
#include "helper/AskerRights.h"
#include "helper/CountedEntry.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

// What the deletion consent in force allows at one path, read at one moment:
// the work it lets through holds to it, whatever a later question answers.
struct DeletionGrant {
    enum class Answer : uint8_t {
        Granted,
        NotConsented, // no path of the consent is at or above it
        BelowCountedFile, // below an entry its question counted as a file
    };
    Answer answer = Answer::NotConsented;
    // What its question counted of the entry at the path itself.
    std::optional<CountedEntry> counted;
    // Which consent granted it (HelperConsent::stillStands).
    uint64_t consent = 0;
};

class HelperConsent {
public:
    // Adds a folder a scan consent named (checkScanFolder passed).
    void addScanFolder(const std::string& folder);
    // `path` is equal to or below a consented scan folder.
    bool scanCovers(const std::string& path) const;

    // Replaces the deletion's paths (empty: no deletion is consented to) and
    // what its question counted of them (`counted` beside `items`, as
    // countEntries gave it; empty: nothing).
    void replaceDeletion(const std::vector<AdminDeletionItem>& items, const std::vector<CountedEntry>& counted = {});
    // Whether the deletion consent in force covers `path`, and what its
    // question counted there (nothing where it did not look: an item on a
    // line of its own, an entry it could not look at), read together.
    DeletionGrant deletionGrantAt(const std::string& path) const;
    // false once a deletion question answered after the consent `consent`
    // was refused or dismissed: that no ends what earlier consents granted
    // and has not begun. A later yes replaces the paths, and leaves what an
    // earlier consent granted as it was granted.
    bool stillStands(uint64_t consent) const;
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
    // What the question's folder lines count of their items, beside
    // `items`: each looked at in the one folder holding them, reached
    // without following links, itself not followed, with the asking user's
    // `rights` (as root only in a folder `rootMayLook` allows: one a scan
    // consent of the connection covers). An entry that cannot be looked at
    // so, and every entry without `rights`, is not seen (counted as a
    // folder): the words then tell nothing the user cannot see, not even
    // whether such an entry exists. Items on lines of their own are not
    // looked at. Nothing when the look with `rights` could not be made
    // (runWithAskerRights failed): that question is not put.
    static std::optional<std::vector<CountedEntry>> countEntries(const std::vector<AdminDeletionItem>& items,
                                                  const std::optional<AskerRights>& rights,
                                                  const std::function<bool(const std::string& folder)>& rootMayLook);
    // The question's words: a header line ("Delete 3 items (1.2 GB) as
    // administrator:"), then the lines of AdminDeletionQuestion: an item's
    // path, or a folder's with how many of its items are folders and how many
    // files as `looked` (countEntries) says (one not seen counts as a folder), and their
    // summed size ("3 folders and 37 files (1.2 GB) in /var/cache/x"). An
    // item whose size is not known says so on its line, and why ("... (size
    // not known: its contents were not read)", "... (size not known: it may
    // have changed since it was read)"), and a size that leaves such items
    // out says "at least" and how many, for each reason. Paths are printable
    // (PrintableText.h), each component a directional isolate of its own
    // (U+2068 ... U+2069), so that the components are drawn in their order
    // whatever their direction (a name's own bidi controls are escapes). One
    // longer than a line (100 shown characters) is cut to the path's start
    // and its last component's start and end, with "…" where something was
    // left out; lines whose paths would still read alike are shown whole, so
    // no two lines of a question read alike, nor name their paths alike. The
    // sizes are the client's word. Empty for items that cannot be shown.
    static std::string deletionMessage(const std::vector<AdminDeletionItem>& items,
                                       const std::vector<CountedEntry>& looked);
    // The words with the entries looked at with this process's own rights.
    static std::string deletionMessage(const std::vector<AdminDeletionItem>& items);
    // "Scan <folder> as administrator, ...", the folder shown as a path of
    // the deletion's question is (printable, cut the same way).
    static std::string scanMessage(const std::optional<std::string>& folder);

private:
    // Under mutex_: `path` is clean and at or below one of `consented`.
    static bool covers(const std::vector<std::string>& consented, const std::string& path);
    // Under mutex_: `path` lies below an entry the consented question
    // counted as a file: whatever is there now, it is not what was counted.
    bool belowCountedFile(const std::string& path) const;

    mutable std::mutex mutex_;
    std::vector<std::string> scanFolders_;
    std::vector<std::string> deletion_;
    // What the consented question counted, by path: only entries it saw.
    std::unordered_map<std::string, CountedEntry> counted_;
    // Each deletion consent's number (counted up by replaceDeletion), and
    // the last one that was a no.
    uint64_t deletionConsent_ = 0;
    uint64_t refusedThrough_ = 0;
};

} // namespace qv
