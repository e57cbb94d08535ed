/*
 * Works out the cache folder's path, makes the folder private on request, deletes it recursively
 * and checks that a file really lies below it. Making, purging and checking start from the same
 * computed path, so they agree without shared state. A purge removes the folder itself, so a later
 * download must get its path from the call that makes it again.
 */
#include "platform/desktop/PreviewCache.h"

#include "platform/core/Log.h"
#include "platform/fs/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace qv {

namespace {

namespace stdfs = std::filesystem;

// Depth first, never through a link: links and files are unlinked, folders
// emptied and then removed.
bool removeTree(const stdfs::path& path, std::error_code& firstError)
{
    std::error_code error;
    const stdfs::file_status status = stdfs::symlink_status(path, error);
    // A path that is already gone counts as removed, so purging a cache that was never made
    // succeeds.
    if (error)
        return error == std::errc::no_such_file_or_directory;
    bool ok = true;
    if (stdfs::is_directory(status)) {
        stdfs::directory_iterator it(path, stdfs::directory_options::none, error);
        if (error) {
            if (!firstError)
                firstError = error;
            return false;
        }
        for (; it != stdfs::directory_iterator(); it.increment(error)) {
            if (error)
                break;
            // The recursive call stands before `ok` so that it still runs after an earlier
            // failure; the other way round, one stubborn file would keep its later siblings from
            // being removed.
            ok = removeTree(it->path(), firstError) && ok;
        }
        // A failed increment turns the iterator into the end iterator, so the loop can stop
        // without reaching the check in its body.
        if (error) {
            if (!firstError)
                firstError = error;
            ok = false;
        }
    }
    stdfs::remove(path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        if (!firstError)
            firstError = error;
        return false;
    }
    return ok;
}

} // namespace

QString PreviewCache::cachesPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/Quorvanta/Preview");
}

QString PreviewCache::provideCachesPath()
{
    const QString path = cachesPath();
    if (fs::makePrivatePath(QFile::encodeName(path).toStdString()) != 0) {
        QV_LOG("Failed to make the preview caches folder %s", path.toUtf8().constData());
        return {};
    }
    return path;
}

bool PreviewCache::purge()
{
    return purgeFolder(cachesPath());
}

bool PreviewCache::purgeFolder(const QString& folder)
{
    if (folder.isEmpty())
        return true;
    std::error_code error;
    const bool ok = removeTree(stdfs::path(folder.toStdString()), error);
    if (!ok)
        QV_LOG("Failed to remove preview caches: %s", error ? error.message().c_str() : "unknown error");
    return ok;
}

bool PreviewCache::isInsideFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    std::error_code error;
    const stdfs::path root = stdfs::canonical(stdfs::path(folder.toStdString()), error);
    if (error)
        return false;
    const stdfs::path target = stdfs::canonical(stdfs::path(path.toStdString()), error);
    if (error || !stdfs::is_regular_file(target, error))
        return false;
    // Compared by whole components, not as text: /c/Preview2/x does not count as inside
    // /c/Preview.
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t) {
        if (t == target.end() || *r != *t)
            return false;
    }
    return t != target.end();
}

} // namespace qv
