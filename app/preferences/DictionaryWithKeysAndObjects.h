#pragma once
// Key and value pairs in the order given, leaving out the pairs without a
// value: the dictionary builder of window animations and query lists.

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace qv {

template <class Key, class Value>
std::vector<std::pair<Key, Value>> DictionaryWithKeysAndObjects(
    std::initializer_list<std::pair<Key, std::optional<Value>>> pairs)
{
    std::vector<std::pair<Key, Value>> dictionary;
    dictionary.reserve(pairs.size());
    for (const auto& [key, value] : pairs)
        if (value)
            dictionary.emplace_back(key, *value);
    return dictionary;
}

} // namespace qv
