#pragma once
// SHA-256 digests of files, as lower-case hexadecimal text: the identity of
// the application executable that the helper accepts as its client.

#include <optional>
#include <string>

namespace qv {

// The digest of everything readable from `fd` from its current offset on;
// nothing on a read error.
std::optional<std::string> sha256HexOfDescriptor(int fd);

// The digest of the regular file at `path`, opened without following a final
// symbolic link.
std::optional<std::string> sha256HexOfFile(const std::string& path);

} // namespace qv
