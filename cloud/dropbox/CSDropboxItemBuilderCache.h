#pragma once
// The folders a Dropbox scan has made, by their path relative to the scanned
// folder, without regard to case: the service lists a child before its folder
// at times, and writes one folder's name in different cases in different
// paths. Used on the scan's builder queue only.

#include "engine/items/CloudDirectoryItem.h"

#include <QHash>
#include <QString>

namespace qv {

class CSDropboxItemBuilderCache {
public:
    void addItem(const Ref<CloudDirectoryItem>& item, const QString& path) { items_.insert(path.toLower(), item); }
    // Null when no folder was made for the path.
    CloudDirectoryItem* findItemForPath(const QString& path) const
    {
        const auto it = items_.constFind(path.toLower());
        return it == items_.cend() ? nullptr : it->get();
    }
    size_t size() const { return size_t(items_.size()); }

private:
    QHash<QString, Ref<CloudDirectoryItem>> items_;
};

} // namespace qv
