#pragma once
// The desktop's file manager, over the freedesktop.org file-manager
// interface (org.freedesktop.FileManager1 on the session bus): show items
// selected in their folder, or the file manager's properties window of
// items. Where no file manager offers that interface, or it refuses, the
// items' parent folder is opened with the desktop's default handler
// instead. Main thread only; the bus is asked without waiting for an answer.

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::desktop {

class FileManager {
public:
    enum class Outcome {
        // Handed to the file manager (it may still refuse later, which opens the parent folder).
        SentToFileManager,
        OpenedParentFolder,
        Failed,
    };
    // Opens a folder (a local path) in the desktop's default handler; true when it started.
    using FolderOpener = std::function<bool(const std::string& folderPath)>;

    // The session bus, and `xdg-open` (an argument vector, never a shell) for folders.
    FileManager();
    FileManager(QDBusConnection bus, FolderOpener opener);
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Selected in their folder (ShowItems).
    Outcome revealItems(const std::vector<std::string>& paths);
    // The properties window (ShowItemProperties).
    Outcome showItemProperties(const std::vector<std::string>& paths);

    static constexpr const char* kService = "org.freedesktop.FileManager1";
    static constexpr const char* kPath = "/org/freedesktop/FileManager1";
    static constexpr const char* kInterface = "org.freedesktop.FileManager1";

    // The folder that holds a path ("/" for "/" itself).
    static std::string parentFolder(const std::string& path);

private:
    Outcome call(const char* method, const std::vector<std::string>& paths);
    bool fileManagerIsAvailable();

    QDBusConnection bus_;
    FolderOpener opener_;
    // Owns the calls under way: a manager that goes hears no late answer.
    std::unique_ptr<QObject> calls_;
};

// The shared file manager on the session bus.
FileManager& SharedFileManager();

} // namespace qv::desktop
