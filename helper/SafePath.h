#pragma once
// How the helper touches a path a client sent: as root, a symbolic link
// planted anywhere along the path could redirect it to any file. A path must
// be absolute and free of "." and ".." components; it is walked one
// component at a time with O_NOFOLLOW, so that no symbolic link is followed,
// and the final object is acted on relative to its parent's descriptor.

#include <cstdint>
#include <string>

namespace qv {

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// True for "/" and for "/a/b" forms without empty, "." or ".." components (a
// single trailing slash is allowed).
bool isCleanAbsolutePath(const std::string& path);

// The parent folder of `path`, opened without following links, and the last
// component's name. For "/" the name is empty and the folder is "/" itself.
// 0, or an errno value (EINVAL for a path that is not clean, ELOOP when a
// component is a symbolic link, ENOTDIR, ENOENT...).
int openParentNoFollow(const std::string& path, UniqueFd& parent, std::string& name);

// The folder `path` names, opened for reading by the same walk: no symbolic
// link on the way or at its end (ELOOP), a folder (ENOTDIR otherwise).
// `parent` and `name` are those of openParentNoFollow ("/" opens "/" itself
// with an empty name). 0 or an errno value.
int openFolderNoFollow(const std::string& path, UniqueFd& parent, std::string& name, UniqueFd& folder);

// The parent of a clean path as text ("/a" for "/a/b", "/" for "/a").
std::string parentPathOf(const std::string& path);

// A clean path without its one allowed trailing slash ("/" stays): the form
// in which the walks above resolve it, and in which consents compare it.
std::string withoutTrailingSlash(std::string path);

} // namespace qv
