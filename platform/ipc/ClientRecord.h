#pragma once
// The client record: which application may use the privileged helper. The
// installer writes it root-owned when an administrator consents; the helper
// reads it on every connection. Its lines are `key=value`:
//
//     uid=1000
//     executable=/usr/local/bin/quorvanta
//     sha256=<64 lower-case hex digits>
//
// Files that decide what root does are only believed when root owns them and
// nobody else can write them or their folder: `readProtectedFile` checks that.

#include <optional>
#include <string>
#include <sys/types.h>

namespace qv {

struct ClientRecord {
    uid_t uid = 0;                  // the user who installed the helper
    std::string executablePath;     // absolute path of the application executable
    std::string sha256;             // its digest, lower-case hex

    std::string serialize() const;
    // Nothing when a line is malformed or a key is missing or repeated.
    static std::optional<ClientRecord> parse(const std::string& text, std::string* error);

    friend bool operator==(const ClientRecord&, const ClientRecord&) = default;
};

// The contents of a small regular file (up to 64 KiB) that `owner` owns and
// that neither the file nor its folder lets group or others write; opened
// without following symbolic links. Nothing, with `error` set, otherwise.
std::optional<std::string> readProtectedFile(const std::string& path, uid_t owner, std::string* error);

// The path of the file a /proc link leads to, as the system names it: a
// process's executable (/proc/PID/exe) or an open descriptor's file
// (/proc/self/fd/N), absolute, with no link, "." or ".." component and no
// "//". The record holds the client's executable in this form, and the
// helper compares the client's running executable in it. Nothing when the
// system gives no name (the process or descriptor is gone, the name is
// longer than PATH_MAX).
std::optional<std::string> systemPathOf(const std::string& procLink);

// The record at `path`, read with `readProtectedFile`.
std::optional<ClientRecord> readClientRecord(const std::string& path, uid_t owner, std::string* error);

// Replaces `path` atomically (a temporary file in the same folder, then a
// rename) with `contents`, owned by `owner` with mode 0644.
bool writeProtectedFile(const std::string& path, const std::string& contents, uid_t owner, std::string* error);

} // namespace qv
