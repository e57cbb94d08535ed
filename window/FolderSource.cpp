/*
 * Creates a folder's source, storing its volume first so that initWithPath already finds volume_
 * set.
 */
#include "window/FolderSource.h"

namespace qv {

std::shared_ptr<FolderSource> FolderSource::create(const std::string& path, std::shared_ptr<VolumeSource> volume)
{
    std::shared_ptr<FolderSource> source(new FolderSource());
    source->volume_ = std::move(volume);
    source->initWithPath(path);
    return source;
}

} // namespace qv
