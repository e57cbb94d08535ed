#pragma once
// A source that is nothing but a path: the parent of a topmost directory when
// no volume or folder source stands behind a tree (benchmarks, tools, tests).
// Everything below it exists; nothing is a system item, restricted or
// read-only.

#include "engine/items/ParentSource.h"

#include <string>
#include <utility>

namespace qv {

class PathOnlySource final : public ParentSource {
public:
    explicit PathOnlySource(std::string path) : path_(std::move(path)) {}
    std::string path() const override { return path_; }
    int isSystemItemAtPath(const std::string&) const override { return 0; }
    bool isReadOnly() const override { return false; }
    int itemExistsAtPath(const std::string&, const Item*) const override { return 1; }
    bool isPartiallyRestrictedItemAtPath(const std::string&) const override { return false; }

private:
    std::string path_;
};

} // namespace qv
