#pragma once
// The names-only item stream of a model deletion, made as bytes for the
// benchmarks of the helper's memory: a folder of folders with a given number
// of files each, every name padded to a given length.

#include "engine/streams/ItemSerialization.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qv::bench {

inline void appendName(std::vector<uint8_t>& out, const std::string& name)
{
    XString* xName = XStringCreate(name);
    out.insert(out.end(), xName, xName + XStringSize(xName));
    XStringFree(xName);
}

inline std::string padded(const char* name, size_t length)
{
    std::string out = name;
    if (length > out.size())
        out.insert(0, length - out.size(), 'n');
    return out;
}

// A folder of folders with `perDirectory` files each, `items` items in all.
inline std::vector<uint8_t> namesStream(size_t items, size_t perDirectory, size_t nameBytes)
{
    std::vector<uint8_t> out;
    out.push_back(ItemStreamMarker::Directory);
    appendName(out, "/");
    char name[64];
    size_t made = 1;
    for (size_t d = 0; made < items; ++d) {
        out.push_back(ItemStreamMarker::Directory);
        std::snprintf(name, sizeof name, "folder-%06zu", d);
        appendName(out, padded(name, nameBytes));
        ++made;
        for (size_t f = 0; f < perDirectory && made < items; ++f, ++made) {
            out.push_back(ItemStreamMarker::File);
            std::snprintf(name, sizeof name, "file-%06zu.dat", f);
            appendName(out, padded(name, nameBytes));
        }
        out.push_back(ItemStreamMarker::EndOfChildren);
    }
    out.push_back(ItemStreamMarker::EndOfChildren);
    return out;
}

} // namespace qv::bench
